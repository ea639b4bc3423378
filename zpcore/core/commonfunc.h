#ifndef ZPCORE_COMMONFUNC_H
#define ZPCORE_COMMONFUNC_H

#include <zpcore/zpcore_global.h>
#include <zpcore/platform/registry.h>

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QMultiHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QPixmap>

namespace ZPCore {

// Static helpers: paths of the running program, byte and time conversions,
// the settings stores' record-name scrambler, the Windows version and
// edition, registry, process, file and shell helpers, the hardware
// inventory and the computer's identity.
class ZPCORE_EXPORT CommonFunc
{
public:
    // Hardware facts as text, white space trimmed; a property the machine
    // does not give is an empty text.
    struct BiosInfo
    {
        QString serialNumber;
        QString smbiosBiosVersion;
        QString manufacturer;
        QString name;
    };
    struct CpuInfo
    {
        QString processorId;
        QString name;
        QString manufacturer;
        QString numberOfCores;
    };
    struct DiskInfo
    {
        QString serialNumber;
        QString caption;
        QString size;
        QString name;
    };
    struct GpuInfo
    {
        QString caption;
        QString description;
    };
    struct NetCardInfo
    {
        QString name;
        QString caption;
        QString description;
        QString macAddress;
    };
    struct PhysicalMemory
    {
        QString serialNumber;
        QString manufacturer;
        QString capacity;
    };

    static QString currentExeFileName();
    static QString currentPath();
    static QString getSystemFolder();
    static QString getWindowsFolder();

    // Four bytes in memory order (little-endian); the caller passes at least four.
    static int bytesToInt(QByteArray bytes);
    static QByteArray intToBytes(int value);
    static QString bytesToFormatedString(QByteArray bytes, const int &base);

    // Reseeds the thread's generator, then draws from low to high inclusive.
    static int randomNumber(int low, int high);

    // 100 ns ticks since 0001-01-01 UTC; 0 means no date.
    static QDateTime fromBinaryDatetime(quint64 ticks);
    static quint64 toBinaryDatetime(QDateTime dateTime);

    static QString uint2Ip(const uint &value);
    static QString getFileNameFormUrl(QString &url);
    static bool checkSoftWareVersion(const QString &first, const QString &second);

    // Scrambles a settings name into its record name (Base64). One way, and
    // the name's last character takes no part: "abcd" and "abce" scramble
    // alike. An empty key gives the text back unchanged.
    static QString encryptString(const QString &text, const QString &key);

    // "Microsoft " and the edition's name; empty when it is not recognised.
    static QString getWindowsName();
    // major.minor.build.spMajor.spMinor.productType.productNumber (the last in hex).
    static QString getWindowsVersion();
    static QString getSPVersion();
    static bool isWindows7();
    static bool isWindowsServer2008R2();
    static bool isWindowsServer();
    static bool isWow64();

    // The view flag: true reads the 32-bit view of the registry, false the
    // 64-bit one. Values of more than 1024 bytes read as missing.
    static bool RegKeyExist(const HKEY &root, const QString &subKey, const bool &view);
    static QString getRegKeyValue(const HKEY &root, const QString &subKey, const QString &valueName,
                                  const bool &view);
    static int getRegKeyIntValue(const HKEY &root, const QString &subKey, const QString &valueName,
                                 const bool &view);
    // Writes a string into an existing key; never creates the key.
    static bool setRegKeyValue(const HKEY &root, const QString &subKey, const QString &valueName,
                               const QString &value, const bool &view);
    static QStringList enumRegKeys(const HKEY &root, const QString &subKey, const bool &view);
    // Only a key without sub-keys.
    static bool DelRegKey(const HKEY &root, const QString &subKey, const bool &view);
    // The whole tree; false when any part of it stays.
    static bool DelRegKeyAll(const HKEY &root, const QString &subKey, const bool &view);
    static bool DelRegValue(const HKEY &root, const QString &subKey, const QString &valueName, const bool &view);

    // Image name to expected file description; a process is terminated only
    // when its description matches. True when a listed name was running.
    static bool killProcess(const QMultiHash<QString, QString> &processes);
    static void killProcessByName(const QString &imageName);
    // The program's output, standard error merged, up to the first zero byte;
    // it stops once the program has been silent for 30 seconds.
    static QString startProcess(const QString &program, const QStringList &arguments);
    // 0 on success, -1 on failure; with wait, returns when the process ends.
    static int shellExecute(QString file, QString verb, QString parameters, bool show, bool wait);
    static bool isRunAsAdmin();
    // Brings a window of this process to the foreground; nothing for a
    // handle that is not a window.
    static void setForegroundWindow(HWND window);
    // The computer's local time, taken as the value's fields stand.
    static bool setTime(QDateTime dateTime);

    // A blocking GET that runs a local event loop until the reply is done:
    // the thread's other events are delivered meanwhile. Redirections are not
    // followed. On failure data is emptied and error holds the reply's text.
    static bool HttpGetWaitForFinished(const QString &address, QByteArray &data, QString &error);

    static bool isFileExisted(QString path);
    // Files below the folder, hidden ones included; links are not followed.
    static quint64 dirSize(const QString &folder);
    // Depth first, folders before files, names compared with case; hidden
    // entries are skipped. The folder text and the name joined with "/".
    static QString findFile(const QString &folder, const QString &fileName);
    // From the file's version resource: major.minor.build.revision.
    static QString getFileVersion(const QString &path);
    // "FileDescription" in the resource's first translation.
    static QString getFileDescription(const QString &path);
    static QString getCurrentAppFileVersion();
    static QPixmap extractIcon(const QString &file, int index);
    // Reads the token file beside the program once: it is deleted.
    static bool readToken(QString &token);

    // Read through WMI (ROOT\CIMV2) on every call: empty when WMI cannot be
    // reached. Network adapters without a hardware address are left out.
    static BiosInfo getBiosInfo();
    static QList<CpuInfo> getCpuInfo();
    static QList<DiskInfo> getDiskInfo();
    static QList<GpuInfo> getGpuInfo();
    static QList<NetCardInfo> getNetCardInfo();
    static QList<PhysicalMemory> getPhysicalMemoryInfo();

    // The display name of the first installed Office edition, or with all
    // the names of every one, each followed by ",".
    static QString getOfficeName(bool all);
    // Hardware addresses of the interfaces other than loopback, in the order
    // Qt lists them, each followed by ";".
    static QString getAllMac();
    // The first such interface's address as a 48-bit number; 0 when there is
    // none. Missing or unreadable octets count as 0.
    static quint64 getMacAddress();
    // The address of the first interface that is neither loopback nor a
    // VirtualBox or VMware adapter; a null text when there is none.
    static QString getComputerId();
    // The first IPv4 address other than 127.0.0.1 and 0.0.0.0, else "127.0.0.1".
    static QString getHostIpAddress();
    // Decrypts Base64 AES-256-CBC made as "openssl enc -aes-256-cbc -md md5
    // -nosalt -a" makes it. Nothing checks the result: a wrong pass phrase
    // gives garbage. Cipher bytes that are not whole blocks give an empty text.
    static QString decryptString(const QString &passPhrase, const QString &cipherText);
};

} // namespace ZPCore

#endif // ZPCORE_COMMONFUNC_H
