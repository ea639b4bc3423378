// libFuzzer target: a settings store file beside the program, read and written
// through the static accessors.
//
// The input's first byte chooses the store and the accessors, the rest is the
// file. The stores live in the program's folder, so the target first moves
// itself into a folder of its own (a hard link or a copy of the executable)
// and starts again from there; each process of a parallel run gets its own.

#include <zpcore/core/configure.h>
#include <zpcore/model/user.h>

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QtGlobal>
#include <QtCore/QString>
#include <QtCore/QTextCodec>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

using ZPCore::Configure;

namespace {

const char folderOwner[] = "ZPCORE_FUZZ_STORE_OWNER";
std::string programFolder;

void removeProgramFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(programFolder, ignored);
}

// Runs the program again from a new temporary folder, unless this process
// was started there.
void enterProgramFolder(char **argv)
{
    const char *owner = std::getenv(folderOwner);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    if (owner && std::atol(owner) == long(getpid())) {
        programFolder = std::filesystem::path(self).parent_path().string();
        std::atexit(removeProgramFolder);
        return;
    }
    const char *base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/zpcore-fuzz-store-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const std::string copy = pattern + "/" + std::filesystem::path(self).filename().string();
    std::error_code error;
    std::filesystem::create_hard_link(self, copy, error);
    if (error)
        std::filesystem::copy_file(self, copy, error);
    if (error) {
        std::fprintf(stderr, "cannot place the program in %s: %s\n", pattern.c_str(), error.message().c_str());
        std::exit(1);
    }
    setenv(folderOwner, std::to_string(getpid()).c_str(), 1);
    execv(copy.c_str(), argv);
    std::perror("execv");
    std::exit(1);
}

void writeStore(const char *name, const std::uint8_t *data, std::size_t size)
{
    QFile file(QString::fromStdString(programFolder + "/" + name));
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
    enterProgramFolder(*argv);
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
