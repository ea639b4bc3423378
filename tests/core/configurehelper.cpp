// A program for the settings-store tests. The stores live in the folder of
// the running program, so the tests copy this program into a temporary
// folder and run it there:
//
//   configurehelper get ACCESSOR          the static getter's result
//   configurehelper getall                every static getter, "ACCESSOR=VALUE"
//   configurehelper set ACCESSOR VALUE    the static setter
//   configurehelper saveuser CUSTOMERNAME CUSTOMERALIAS USERNAME PASSWORD
//   configurehelper getuser               the four, one a line
//   configurehelper removeuser
//   configurehelper write PATH PREFIX N   N sets of PREFIX0. .. on the store at PATH,
//                                         each through its own object; prints
//                                         the names whose set returned true
//   configurehelper read PATH NAME        reads NAME from the store at PATH, each
//                                         time through its own object, until its
//                                         standard input closes; prints the count
//                                         of reads and of those that found nothing
//   configurehelper lock PATH MS          holds a write lock over the whole file at
//                                         PATH for MS milliseconds, as a writer in
//                                         the middle of its commit holds a store;
//                                         prints "locked", then "unlocked"
//
// Texts in arguments and results are percent-encoded UTF-8, one result a line.

#include <zpcore/core/configure.h>
#include <zpcore/model/user.h>

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QTextCodec>
#include <QtCore/QThread>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using ZPCore::Configure;

namespace {

QString decoded(const char *argument)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(argument));
}

void print(const QString &text)
{
    std::printf("%s\n", text.toUtf8().toPercentEncoding().constData());
    std::fflush(stdout);
}

QString text(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

const QMap<QString, std::function<QString()>> &getters()
{
    static const QMap<QString, std::function<QString()>> table = {
        {QStringLiteral("getContentSiteUrl"), &Configure::getContentSiteUrl},
        {QStringLiteral("getMainSiteUrl"), &Configure::getMainSiteUrl},
        {QStringLiteral("getMessageServerHost"), &Configure::getMessageServerHost},
        {QStringLiteral("getRemoteUrl"), &Configure::getRemoteUrl},
        {QStringLiteral("getUserSiteUrl"), &Configure::getUserSiteUrl},
        {QStringLiteral("getCustomerAliasFromLicense"), &Configure::getCustomerAliasFromLicense},
        {QStringLiteral("getProgramNameFromLicense"), &Configure::getProgramNameFromLicense},
        {QStringLiteral("getCustomerFixedFromLicense"),
         [] { return QString::number(Configure::getCustomerFixedFromLicense()); }},
        {QStringLiteral("isWebClient"), [] { return text(Configure::isWebClient()); }},
        {QStringLiteral("getCustomerAlias"), &Configure::getCustomerAlias},
        {QStringLiteral("getUserNameFromConfig"), &Configure::getUserNameFromConfig},
        {QStringLiteral("getDriverBackupPath"), &Configure::getDriverBackupPath},
        {QStringLiteral("getDepartmentId"), [] { return QString::number(Configure::getDepartmentId()); }},
        {QStringLiteral("getStructType"), [] { return QString::number(Configure::getStructType()); }},
        {QStringLiteral("getTutorials"), [] { return text(Configure::getTutorials()); }},
    };
    return table;
}

const QMap<QString, std::function<void(const QString &)>> &setters()
{
    static const QMap<QString, std::function<void(const QString &)>> table = {
        {QStringLiteral("setDriverBackupPath"), &Configure::setDriverBackupPath},
        {QStringLiteral("setDepartmentId"), [](const QString &value) { Configure::setDepartmentId(value.toInt()); }},
        {QStringLiteral("setStructType"), [](const QString &value) { Configure::setStructType(value.toInt()); }},
        {QStringLiteral("setTutorials"),
         [](const QString &value) { Configure::setTutorials(value == QLatin1String("true")); }},
    };
    return table;
}

} // namespace

int main(int argc, char *argv[])
{
    // As a host program does: texts cross the stores as UTF-8.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (command == "get" && argc == 3 && getters().contains(decoded(argv[2]))) {
        print(getters().value(decoded(argv[2]))());
    } else if (command == "getall" && argc == 2) {
        for (auto getter = getters().cbegin(); getter != getters().cend(); ++getter)
            print(getter.key() + QLatin1Char('=') + getter.value()());
    } else if (command == "set" && argc == 4 && setters().contains(decoded(argv[2]))) {
        setters().value(decoded(argv[2]))(decoded(argv[3]));
    } else if (command == "saveuser" && argc == 6) {
        ZPModel::User user;
        user.setCustomerName(decoded(argv[2]));
        user.setCustomerAlias(decoded(argv[3]));
        user.setUserName(decoded(argv[4]));
        user.setPassword(decoded(argv[5]));
        user.setName(QStringLiteral("not stored"));
        Configure::saveUser(&user);
    } else if (command == "getuser" && argc == 2) {
        const std::unique_ptr<ZPModel::User> user(Configure::getUser());
        print(user->customerName());
        print(user->customerAlias());
        print(user->userName());
        print(user->password());
        print(user->parent() ? QStringLiteral("parent") : QStringLiteral("no parent"));
    } else if (command == "removeuser" && argc == 2) {
        Configure::removeUser();
    } else if (command == "write" && argc == 5) {
        const QString path = decoded(argv[2]);
        const QString prefix = decoded(argv[3]);
        const int count = QByteArray(argv[4]).toInt();
        print(QStringLiteral("ready"));
        for (int i = 0; i < count; ++i) {
            // A name's last character takes no part in its record.
            const QString name = prefix + QString::number(i) + QLatin1Char('.');
            Configure store(path);
            if (store.set(name, name + QStringLiteral(" value")))
                print(name);
        }
    } else if (command == "read" && argc == 4) {
        const QString path = decoded(argv[2]);
        const QString name = decoded(argv[3]);
        // Non-blocking, so that the reads go on until the test closes the pipe.
        const int flags = fcntl(STDIN_FILENO, F_GETFL);
        fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK);
        print(QStringLiteral("ready"));
        int reads = 0;
        int missing = 0;
        char byte;
        while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EAGAIN) {
            ++reads;
            if (Configure(path).get(name).isNull())
                ++missing;
        }
        print(QString::number(reads));
        print(QString::number(missing));
    } else if (command == "lock" && argc == 4) {
        const QByteArray path = QByteArray::fromPercentEncoding(argv[2]);
        const int fd = open(path.constData(), O_RDWR | O_CLOEXEC);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLKW, &lock) != 0) {
            std::perror("configurehelper: cannot lock the store");
            return 1;
        }
        print(QStringLiteral("locked"));
        QThread::msleep(QByteArray(argv[3]).toULong());
        lock.l_type = F_UNLCK;
        fcntl(fd, F_SETLK, &lock);
        print(QStringLiteral("unlocked"));
        close(fd);
    } else {
        std::fprintf(stderr, "configurehelper: unknown command\n");
        return 2;
    }
    return 0;
}
