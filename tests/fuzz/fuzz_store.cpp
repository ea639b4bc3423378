// libFuzzer target: a settings store file beside the program, read and written
// through the static accessors.
//
// The input's first byte chooses the store and the accessors, the rest is the
// file. The stores live in the program's folder, so the target first moves
// itself into a folder of its own (a hard link or a copy of the executable)
// and starts again from there; each process of a parallel run gets its own.

#include "programfolder.h"

#include <zpcore/core/configure.h>
#include <zpcore/model/user.h>

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QtGlobal>
#include <QtCore/QString>
#include <QtCore/QTextCodec>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>

using ZPCore::Configure;

namespace {

void writeStore(const char *name, const std::uint8_t *data, std::size_t size)
{
    QFile file(QString::fromStdString(FuzzProgramFolder::path() + "/" + name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char *>(data), qint64(size));
}

const std::function<void()> licenseReads[] = {
    [] { Configure::getContentSiteUrl(); },
    [] { Configure::getMainSiteUrl(); },
    [] { Configure::getMessageServerHost(); },
    [] { Configure::getRemoteUrl(); },
    [] { Configure::getUserSiteUrl(); },
    [] { Configure::getCustomerAliasFromLicense(); },
    [] { Configure::getProgramNameFromLicense(); },
    [] { Configure::getCustomerFixedFromLicense(); },
    [] { Configure::isWebClient(); },
    [] { Configure::getMessageClientCertificate(); },
    [] { Configure::getMessageClientPrivateKey(); },
    [] { Configure::getMessageServerCaCertificate(); },
    [] { Configure::getMessageServerPortAlias(); },
    [] { delete Configure::getUser(); },
};

const std::function<void()> configReads[] = {
    [] { Configure::getCustomerAlias(); },
    [] { Configure::getUserNameFromConfig(); },
    [] { Configure::getDriverBackupPath(); },
    [] { Configure::getDepartmentId(); },
    [] { Configure::getStructType(); },
    [] { Configure::getTutorials(); },
    [] { delete Configure::getUser(); },
};

// The driver backup path is the one setting of any length: a long one takes
// the record onto overflow pages.
void configWrite(int choice, std::size_t size)
{
    switch (choice) {
    case 0:
        Configure::setDepartmentId(int(size));
        break;
    case 1:
        Configure::setStructType(int(size % 7));
        break;
    case 2:
        Configure::setTutorials(size % 2);
        break;
    case 3:
        Configure::setDriverBackupPath(QString(int(size % 3 * 3000 + 1), QLatin1Char('d')));
        break;
    case 4: {
        ZPModel::User user;
        user.setUserName(QStringLiteral("fuzz"));
        user.setPassword(QString(int(size % 5000), QLatin1Char('p')));
        Configure::saveUser(&user);
        break;
    }
    default:
        Configure::removeUser();
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    FuzzProgramFolder::enter(*argv);
    // The cipher warns about every undecipherable record.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // As a host program does: texts cross the stores as UTF-8.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const unsigned choice = data[0];
    ++data;
    --size;
    if (choice & 1) {
        writeStore("license", data, size);
        licenseReads[(choice >> 1) % std::size(licenseReads)]();
    } else {
        writeStore("config", data, size);
        configReads[(choice >> 1) % std::size(configReads)]();
        configWrite(int((choice >> 4) % 6), size);
        configReads[(choice >> 5) % std::size(configReads)]();
    }
    return 0;
}
