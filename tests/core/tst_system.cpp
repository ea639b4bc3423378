/*
 * Runs the program's system functions, and the Windows-style calls beneath them, against real
 * files, processes and registry keys on Linux. The first slot builds the input files once: icons
 * and program files made byte by byte or linked from resource scripts, with damaged copies; later
 * tests read them by name from one temporary folder. What needs another user, a memory limit or
 * few file descriptors runs in a child process, which answers with printed text. That child may be
 * this program itself, so main looks for its special option before it starts the tests.
 */
#include <zpcore/core/commonfunc.h>
#include <zpcore/platform/clock.h>
#include <zpcore/platform/process.h>
#include <zpcore/platform/registry.h>
#include <zpcore/platform/verinfo.h>
#include <zpcore/platform/windowclass.h>

#include <support/descriptors.h>
#include <support/otheruser.h>
#include <support/programfolder.h>
#include <support/smalldisk.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtTest/QtTest>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <string>

#include <unistd.h>

using ZPCore::CommonFunc;

namespace {

// A file that cannot be opened reads as empty, which lets a missing log compare equal to no
// output.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

QImage solid(int size, QColor color)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

struct IconSpec
{
    int size;
    QColor colour;
    // Goes into the icon directory; in the PNG itself it decides only whether there is a palette.
    int bitCount = 32;
};

// A square PNG image of one colour, with a palette at 8 bits a pixel or less.
QByteArray png(const IconSpec &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    const QImage pixels = solid(image.size, image.colour);
    (image.bitCount <= 8 ? pixels.convertToFormat(QImage::Format_Indexed8) : pixels).save(&buffer, "PNG");
    return png;
}

// An entry of an .ico directory (with a file offset) or of a group (with an
// image id, 14 bytes).
QByteArray iconEntry(int size, int bitCount, quint32 dataSize, quint32 offsetOrId, bool group = false)
{
    // The two kinds differ in their last field: a four-byte file offset or a two-byte image id.
    QByteArray entry(group ? 14 : 16, '\0');
    // One byte holds the side, so 256 is stored as 0, which the format reads as 256, while 257
    // turns into 1.
    entry[0] = char(size & 0xff);
    entry[1] = char(size & 0xff);
    qToLittleEndian<quint16>(1, entry.data() + 4);
    qToLittleEndian<quint16>(quint16(bitCount), entry.data() + 6);
    qToLittleEndian<quint32>(dataSize, entry.data() + 8);
    if (group)
        qToLittleEndian<quint16>(quint16(offsetOrId), entry.data() + 12);
    else
        qToLittleEndian<quint32>(offsetOrId, entry.data() + 12);
    return entry;
}

QByteArray iconDirectoryHeader(int count)
{
    QByteArray header(6, '\0');
    // Two zero bytes, the type 1 for icons and the count, which has 16 bits: 65,535 entries are
    // the most it can state.
    qToLittleEndian<quint16>(1, header.data() + 2);
    qToLittleEndian<quint16>(quint16(count), header.data() + 4);
    return header;
}

// An .ico file whose images are PNG, in the given order.
QByteArray pngIcon(const QList<IconSpec> &images)
{
    QByteArray directory = iconDirectoryHeader(images.size());
    QByteArray data;
    // Image data starts behind the whole directory: three images put it at 6 + 16 * 3 = 54.
    const int dataStart = 6 + 16 * images.size();
    for (const IconSpec &image : images) {
        const QByteArray bytes = png(image);
        directory += iconEntry(image.size, image.bitCount, quint32(bytes.size()), quint32(dataStart + data.size()));
        data += bytes;
    }
    return directory + data;
}

quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= uchar(byte);
        // Works bit by bit, lowest first. Subtracting the low bit from zero gives all ones or all
        // zeros, which applies the polynomial when that bit is 1 and leaves it out when it is 0.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(type + data), crc.data());
    return chunk + type + data + crc;
}

// A PNG image that announces a size of RGBA pixels but holds only ten black
// rows.
QByteArray announcedPng(int size)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(size), header.data());
    qToBigEndian<quint32>(quint32(size), header.data() + 4);
    // Eight bits a channel and colour type 6, RGBA; the three bytes left at zero choose the
    // standard compression and filter methods and no interlacing.
    header[8] = 8;
    header[9] = 6;
    // A row is one filter byte and four bytes a pixel: 80,001 bytes for a side of 20,000, so ten
    // rows are 800,010 bytes before compression. The cut removes the size header that qCompress
    // adds, as PNG wants the bare zlib stream.
    const QByteArray rows = qCompress(QByteArray(10 * (1 + 4 * size), '\0')).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", rows)
            + pngChunk("IEND", QByteArray());
}

// A resource type whose count entries are all named 1 and share one
// language directory and one block of data.
struct SharedResource
{
    quint16 type;
    // At most 131,070, the sum of the two 16-bit counters in a resource directory.
    int count;
    QByteArray data;
};

// Data entries hold addresses counted from the image's load address, directories hold offsets
// within the section. This value turns one into the other and has to match the section header.
const quint32 resourceAddress = 0x1000;

QByteArray resourceDirectory(int entries)
{
    QByteArray header(16, '\0');
    // A directory counts named and numbered entries apart, in 16 bits each. Beyond 65,535 the
    // surplus goes into the first counter: 131,070 becomes 65,535 and 65,535, while 1 becomes 0
    // and 1.
    qToLittleEndian<quint16>(quint16(qMax(0, entries - 65535)), header.data() + 12);
    qToLittleEndian<quint16>(quint16(qMin(entries, 65535)), header.data() + 14);
    return header;
}

QByteArray resourceEntry(quint32 name, quint32 target)
{
    QByteArray entry(8, '\0');
    qToLittleEndian<quint32>(name, entry.data());
    // The target's top bit tells a reader whether another directory or a data entry follows.
    qToLittleEndian<quint32>(target, entry.data() + 4);
    return entry;
}

// A resource section placed at resourceAddress.
QByteArray resourceSection(const QList<SharedResource> &types)
{
    QByteArray root = resourceDirectory(types.size());
    // Offsets count from the start of the section, so the root's size, 24 bytes for one type, has
    // to be known before the body is laid out.
    const int bodyStart = 16 + 8 * types.size();
    QByteArray body;
    for (const SharedResource &type : types) {
        const int typeDirectory = bodyStart + body.size();
        // The type's directory, its language directory and the data entry lie one behind another.
        // For a single type of 131,070 entries they start at 24, 1,048,600 and 1,048,624.
        const int languages = typeDirectory + 16 + 8 * type.count;
        const int dataEntry = languages + 16 + 8;
        root += resourceEntry(type.type, 0x80000000u | quint32(typeDirectory));
        body += resourceDirectory(type.count);
        // One entry is repeated for the whole count, so the file grows by 8 bytes an entry however
        // large the data is.
        const QByteArray entry = resourceEntry(1, 0x80000000u | quint32(languages));
        for (int i = 0; i < type.count; ++i)
            body += entry;
        body += resourceDirectory(1) + resourceEntry(0x409, quint32(dataEntry));
        QByteArray data(16, '\0');
        // The data follows its 16-byte entry directly and is named by address, not by section
        // offset as above.
        qToLittleEndian<quint32>(resourceAddress + quint32(dataEntry + 16), data.data());
        qToLittleEndian<quint32>(quint32(type.data.size()), data.data() + 4);
        body += data + type.data;
        // Pads to a multiple of four, so the next type's directory is aligned; a body that fits
        // already gets nothing, thanks to the outer remainder.
        body += QByteArray((4 - body.size() % 4) % 4, '\0');
    }
    return root + body;
}

// A 64-bit PE image with one section: the resources.
QByteArray peImage(const QByteArray &resources)
{
    // The headers fill 512 bytes, zeroed so that fields not set below read as 0; the section's
    // bytes follow at file offset 0x200.
    char at[0x200] = {};
    at[0] = 'M';
    at[1] = 'Z';
    qToLittleEndian<quint32>(0x40, at + 0x3c);
    std::memcpy(at + 0x40, "PE\0\0", 4);
    qToLittleEndian<quint16>(0x8664, at + 0x44);
    qToLittleEndian<quint16>(1, at + 0x46);
    const int optional = 0x58;
    // 112 fixed bytes of the 64-bit form, then 16 data directories of 8 bytes each.
    const int optionalSize = 240;
    qToLittleEndian<quint16>(optionalSize, at + 0x54);
    qToLittleEndian<quint16>(0x20b, at + optional);
    qToLittleEndian<quint32>(16, at + optional + 108);
    qToLittleEndian<quint32>(resourceAddress, at + optional + 112 + 2 * 8);
    qToLittleEndian<quint32>(quint32(resources.size()), at + optional + 112 + 2 * 8 + 4);
    // The section table begins right behind the optional header, at 0x58 + 240 = 0x148, and its
    // one entry of 40 bytes still ends before 0x200.
    char *const section = at + optional + optionalSize;
    std::memcpy(section, ".rsrc", 5);
    qToLittleEndian<quint32>(quint32(resources.size()), section + 8);
    qToLittleEndian<quint32>(resourceAddress, section + 12);
    qToLittleEndian<quint32>(quint32(resources.size()), section + 16);
    qToLittleEndian<quint32>(quint32(sizeof at), section + 20);
    return QByteArray(at, sizeof at) + resources;
}

// The version resource of a PE image, found by its key.
QByteArray versionResourceOf(const QByteArray &image)
{
    const int key = image.indexOf(QByteArray(reinterpret_cast<const char *>(u"VS_VERSION_INFO"), 30));
    // A node starts with three 16-bit fields ahead of its key, the first of them the node's
    // length. The test for 6 covers both a key that was not found, -1, and one with no room for
    // these fields.
    return key < 6 ? QByteArray() : image.mid(key - 6, qFromLittleEndian<quint16>(image.constData() + key - 6));
}

// A copy of a PE image in which the version node with a key claims more
// bytes than it has.
QByteArray overlongNode(QByteArray image, const QString &key, int more)
{
    // Steps back over the three fields before the key; a missing key gives -1 - 6 = -7 and is
    // caught below.
    const int at = image.indexOf(QByteArray(reinterpret_cast<const char *>(key.utf16()), key.size() * 2)) - 6;
    if (at < 0)
        return QByteArray();
    qToLittleEndian<quint16>(quint16(qFromLittleEndian<quint16>(image.constData() + at) + more), image.data() + at);
    return image;
}

bool run(const QString &program, const QStringList &arguments, const QString &folder, QString *error)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // Tools report on standard error; merged, their words end up in the error text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Fails when the tool could not start, took over a minute, crashed or returned another code
    // than 0. The error text is set in these cases alone.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
                + QString::fromLocal8Bit(process.readAll()) + process.errorString();
        return false;
    }
    return true;
}

// A PE image linked from a resource script with the binutils of a target.
bool linkResources(const QString &target, const QString &script, const QString &output, bool library,
                   const QString &folder, QString *error)
{
    // windres makes an object file that ld then links; the second step is skipped when the first
    // fails.
    const QString object = output + QStringLiteral(".o");
    const QStringList linkArguments = library ? QStringList{QStringLiteral("--dll"), QStringLiteral("-o"), output, object}
                                              : QStringList{QStringLiteral("-o"), output, object};
    return run(target + QStringLiteral("-windres"),
               {QStringLiteral("--preprocessor=cpp"), QStringLiteral("-i"), script, QStringLiteral("-o"), object},
               folder, error)
            && run(target + QStringLiteral("-ld"), linkArguments, folder, error);
}

QColor centre(const QPixmap &pixmap)
{
    return pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2);
}

// The platform's program host running a Windows program file, as this
// user or as nobody.
class HostedProgram
{
public:
    HostedProgram(const QString &program, const ZPTest::NobodysPrograms *nobody = nullptr)
    {
        if (nobody)
            nobody->start(&m_process, QStringLiteral(ZPPEHOST), {program});
        else
            m_process.start(QStringLiteral(ZPPEHOST), {program});
        m_started = m_process.waitForStarted(30000);
    }
    ~HostedProgram()
    {
        // A test that fails halfway leaves its program running; it is ended and waited for here,
        // so that it does not outlive the object.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    // QProcess notices an exit while it waits or while events are handled, so a test has to let
    // time pass in the event loop before it asks whether a program is still alive.
    bool isRunning() { return m_started && m_process.state() == QProcess::Running; }
    // False also when the exit has been noticed before, as QProcess then has nothing left to wait
    // for.
    bool waitForExit() { return m_process.waitForFinished(60000); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    int exitCode() const { return m_process.exitCode(); }

private:
    QProcess m_process;
    bool m_started = false;
};

// The image shows in the process list once the host has run it.
bool waitUntilListed(const QString &imageName)
{
    // Polls every 50 ms for up to 30 seconds, because the start of a process says nothing about
    // when its name is listed.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        QProcess ps;
        // The pattern is matched against whole command lines, so a unique file name is needed to
        // pick one program; exit code 0 means a match.
        ps.start(QStringLiteral("pgrep"), {QStringLiteral("-f"), imageName});
        if (ps.waitForFinished(10000) && ps.exitCode() == 0)
            return true;
        QThread::msleep(50);
    }
    return false;
}

// The helper and the program host, for nobody.
const QStringList forNobody{QStringLiteral(SYSTEM_HELPER), QStringLiteral(ZPPEHOST)};

QString runHelper(const QStringList &arguments, const ZPTest::NobodysPrograms *nobody = nullptr)
{
    QProcess helper;
    if (nobody)
        nobody->start(&helper, QStringLiteral(SYSTEM_HELPER), arguments);
    else
        helper.start(QStringLiteral(SYSTEM_HELPER), arguments);
    if (!helper.waitForFinished(60000))
        return QStringLiteral("did not finish");
    return QString::fromUtf8(helper.readAllStandardOutput()).trimmed();
}

bool setClassesValue(const QString &path, const QString &value)
{
    HKEY key = nullptr;
    const std::wstring wide = path.toStdWString();
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, wide.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
            != ERROR_SUCCESS)
        return false;
    // An empty name selects the key's default value. The size counts bytes and includes the
    // closing zero: the 16 characters of Zepharo.Document need 17 * 2 = 34.
    const LSTATUS status = RegSetValueExW(key, L"", 0, REG_SZ, reinterpret_cast<const BYTE *>(value.utf16()),
                                          DWORD(value.size() + 1) * 2);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

} // namespace

class tst_System : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so they can count on
    // the input files.
    void initTestCase();

    void versionResources_data();
    void versionResources();
    void versionInfoOfAReplacedFile_data();
    void versionInfoOfAReplacedFile();
    void extractIcon_data();
    void extractIcon();
    void hostileResources_data();
    void hostileResources();

    void dirSize_data();
    void dirSize();
    void dirSizeOfADeepTree();
    void findFile_data();
    void findFile();
    void isFileExisted();

    void readTokenOnce();

    void killProcess_data();
    void killProcess();
    void killProcessOfAnotherUser();
    void killProcessByName();

    void startProcess_data();
    void startProcess();
    void startProcessStopsAfter30SecondsOfSilence();

    void shellExecute_data();
    void shellExecute();
    void shellExecuteWithoutWaiting();

    void rights();
    void setTime();
    void processesShortOfDescriptors_data();
    void processesShortOfDescriptors();
    void fullDisk_data();
    void fullDisk();

private:
    QString fixture(const QString &name) const { return m_fixtures.filePath(name); }
    // A copy of a fixture under a name no other process on this machine has.
    QString uniqueCopy(const QString &name);

    QTemporaryDir m_fixtures;
    // Part of the copies' names; a test also uses it to work out the name of the latest copy.
    int m_copies = 0;
};

void tst_System::initTestCase()
{
    QVERIFY(m_fixtures.isValid());
    QVERIFY(solid(32, Qt::red).save(fixture(QStringLiteral("red.ico")), "ICO"));
    // Three sizes in three colours, so the colour tells which image was chosen; 32 by 32, green,
    // is the one expected.
    QVERIFY(writeFile(fixture(QStringLiteral("sizes.ico")),
                      pngIcon({{16, Qt::blue}, {32, Qt::green}, {48, Qt::yellow}})));
    for (const char *script : {"client.rc", "service.rc"})
        QVERIFY(QFile::copy(QStringLiteral(SYSTEM_TEST_DATA "/") + QLatin1String(script), fixture(QLatin1String(script))));

    QString error;
    const QString target64 = QStringLiteral("x86_64-w64-mingw32");
    const QString target32 = QStringLiteral("i686-w64-mingw32");
    if (QStandardPaths::findExecutable(target64 + QStringLiteral("-windres")).isEmpty())
        QFAIL("binutils-mingw-w64 is not installed (scripts/setup.sh installs it)");
    QVERIFY2(linkResources(target64, QStringLiteral("client.rc"), QStringLiteral("client64.exe"), false,
                           m_fixtures.path(), &error), qPrintable(error));
    QVERIFY2(linkResources(target32, QStringLiteral("client.rc"), QStringLiteral("client32.exe"), false,
                           m_fixtures.path(), &error), qPrintable(error));
    QVERIFY2(linkResources(target64, QStringLiteral("service.rc"), QStringLiteral("service.dll"), true,
                           m_fixtures.path(), &error), qPrintable(error));
    QVERIFY2(linkResources(target32, QStringLiteral("service.rc"), QStringLiteral("service.exe"), false,
                           m_fixtures.path(), &error), qPrintable(error));
    // A larger version resource with the same translation: a long comment
    // before the description.
    QByteArray grown = readAll(fixture(QStringLiteral("service.rc")));
    // Adds 400 characters ahead of the description, so the block no longer fits in a buffer
    // measured for service.exe.
    grown.replace("VALUE \"FileDescription\"",
                  "VALUE \"Comments\", \"" + QByteArray(400, '-') + "\"\n            VALUE \"FileDescription\"");
    QVERIFY(writeFile(fixture(QStringLiteral("grown.rc")), grown));
    QVERIFY2(linkResources(target32, QStringLiteral("grown.rc"), QStringLiteral("grown.exe"), false,
                           m_fixtures.path(), &error), qPrintable(error));

    // Damaged copies: cut short, and with the resource directory overwritten.
    const QByteArray client = readAll(fixture(QStringLiteral("client64.exe")));
    QVERIFY(writeFile(fixture(QStringLiteral("cut.exe")), client.left(client.size() / 2)));
    QVERIFY(writeFile(fixture(QStringLiteral("header.exe")), client.left(400)));
    QByteArray damaged = client;
    // Looks for the first 14 zero bytes from offset 1024 on; if there are none, the damage starts
    // at 1024. Setting every seventh byte to FF spoils the fields from there to the end and leaves
    // the first 1024 bytes intact.
    const int resources = damaged.indexOf(QByteArray("\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 14), 1024);
    for (int i = qMax(resources, 1024); i < damaged.size(); i += 7)
        damaged[i] = char(0xff);
    QVERIFY(writeFile(fixture(QStringLiteral("damaged.exe")), damaged));
    // Version nodes that claim more than their parent holds, still inside
    // the resource.
    const QByteArray service = readAll(fixture(QStringLiteral("service.exe")));
    QVERIFY(writeFile(fixture(QStringLiteral("long-table.exe")), overlongNode(service, QStringLiteral("040904b0"), 8)));
    QVERIFY(writeFile(fixture(QStringLiteral("long-string.exe")),
                      overlongNode(service, QStringLiteral("FileDescription"), 8)));
    // Two 32 by 32 images in either order: 8 and 32 bits a pixel.
    QVERIFY(writeFile(fixture(QStringLiteral("ties.ico")), pngIcon({{32, Qt::red, 8}, {32, Qt::green, 32}})));
    QVERIFY(writeFile(fixture(QStringLiteral("ties-reversed.ico")),
                      pngIcon({{32, Qt::green, 32}, {32, Qt::red, 8}})));

    // Files that name one stretch of their bytes many times, and PNG images
    // beyond an icon's size.
    const QByteArray version = versionResourceOf(readAll(fixture(QStringLiteral("service.dll"))));
    QVERIFY(!version.isEmpty());
    // The node's own length still states the real size; the zeros only make the resource 60 KB.
    // Copied for each of 131,070 entries it would fill about 8 GB.
    const QByteArray versionBlock = version + QByteArray(60 * 1024 - version.size(), '\0');
    QVERIFY(writeFile(fixture(QStringLiteral("shared-version.exe")),
                      peImage(resourceSection({{16, 131070, versionBlock}}))));
    const QByteArray green = png({32, Qt::green});
    // One group directory names the same image 4,000 times and takes 6 + 14 * 4,000 = 56,006
    // bytes. Shared by 131,070 groups, that makes over 524 million images to a reader that goes
    // through them all.
    QByteArray group = iconDirectoryHeader(4000);
    for (int i = 0; i < 4000; ++i)
        group += iconEntry(32, 32, quint32(green.size()), 1, true);
    QVERIFY(writeFile(fixture(QStringLiteral("shared-group.exe")),
                      peImage(resourceSection({{3, 1, green}, {14, 131070, group}}))));
    const int entries = 65535;
    const quint32 icoSize = quint32(6 + 16 * entries + green.size());
    // The first entry names the real image at the end of the file; its offset is the file's size
    // less the image's.
    QByteArray ico = iconDirectoryHeader(entries) + iconEntry(32, 32, quint32(green.size()), icoSize - green.size());
    // The other entries claim the file from byte 6 to its end, about 1 MB each; reading them
    // separately would take some 68 GB. They state 16 pixels, so the 32 by 32 image stays the
    // better match.
    const QByteArray allButHeader = iconEntry(16, 32, icoSize - 6, 6);
    for (int i = 1; i < entries; ++i)
        ico += allButHeader;
    QVERIFY(writeFile(fixture(QStringLiteral("shared-image.ico")), ico + green));
    const QByteArray huge = announcedPng(20000);
    // The directory has no room for 20,000: its size byte 0 stands for 256, and the announced size
    // shows in the PNG header alone. The data starts at 6 + 16 = 22.
    QVERIFY(writeFile(fixture(QStringLiteral("huge.ico")),
                      iconDirectoryHeader(1) + iconEntry(0, 32, quint32(huge.size()), 22) + huge));
    QVERIFY(writeFile(fixture(QStringLiteral("257.ico")), pngIcon({{257, Qt::green}})));
    QVERIFY(writeFile(fixture(QStringLiteral("256.ico")), pngIcon({{256, Qt::green}})));
    const QByteArray icon = readAll(fixture(QStringLiteral("sizes.ico")));
    // The directory takes 54 bytes, so 6 bytes of the first image are left and the others are
    // gone.
    QVERIFY(writeFile(fixture(QStringLiteral("cut.ico")), icon.left(60)));
    // Starts with the two letters that mark a program file, so a reader that checks no further
    // would be misled.
    QVERIFY(writeFile(fixture(QStringLiteral("notes.txt")), "MZ, but only text\n"));
}

QString tst_System::uniqueCopy(const QString &name)
{
    // Process id and counter keep the name unique, as tests find and end processes by file name.
    // The first copy of service.exe in process 1234 is called zp1234x1ser.exe; a failed copy gives
    // a null string.
    const QString copy = fixture(QStringLiteral("zp%1x%2%3.exe").arg(::getpid()).arg(++m_copies).arg(name.left(3)));
    return QFile::copy(fixture(name), copy) ? copy : QString();
}

void tst_System::versionResources_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("description");

    QTest::newRow("64-bit program, first of two translations")
            << "client64.exe" << "3.0.8.2" << QStringLiteral("Zepharo \u5ba2\u6237\u7aef");
    QTest::newRow("32-bit program") << "client32.exe" << "3.0.8.2" << QStringLiteral("Zepharo \u5ba2\u6237\u7aef");
    // Numbers above 32,767 show that the four parts are read as unsigned 16-bit values.
    QTest::newRow("64-bit library, large numbers") << "service.dll" << "65535.1.65534.40000" << "Zepharo Service";
    QTest::newRow("32-bit service") << "service.exe" << "65535.1.65534.40000" << "Zepharo Service";
    QTest::newRow("icon file") << "red.ico" << QString() << QString();
    QTest::newRow("text file") << "notes.txt" << QString() << QString();
    QTest::newRow("cut in half") << "cut.exe" << QString() << QString();
    QTest::newRow("headers only") << "header.exe" << QString() << QString();
    QTest::newRow("damaged resources") << "damaged.exe" << QString() << QString();
    // The version stands in the fixed part of the resource and survives; the description lies in
    // the damaged table and comes back empty.
    QTest::newRow("string table longer than its parent")
            << "long-table.exe" << "65535.1.65534.40000" << QString();
    QTest::newRow("string longer than its table") << "long-string.exe" << "65535.1.65534.40000" << QString();
    QTest::newRow("no such file") << "missing.exe" << QString() << QString();
}

void tst_System::versionResources()
{
    QFETCH(QString, file);
    QFETCH(QString, version);
    QFETCH(QString, description);

    QCOMPARE(CommonFunc::getFileVersion(fixture(file)), version);
    QCOMPARE(CommonFunc::getFileDescription(fixture(file)), description);
    // This program is an ELF file: no version resource.
    QCOMPARE(CommonFunc::getCurrentAppFileVersion(), QString());
}

void tst_System::versionInfoOfAReplacedFile_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("description");

    QTest::newRow("by a larger resource: refused") << "service.exe" << "grown.exe" << QString();
    QTest::newRow("by a smaller resource") << "grown.exe" << "service.exe" << "Zepharo Service";
}

// Another process replaces the file between the size and the read.
void tst_System::versionInfoOfAReplacedFile()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, description);

    const QString path = fixture(QStringLiteral("replaced.exe"));
    // Both rows use this path, and QFile::copy does not overwrite a file.
    QFile::remove(path);
    QVERIFY(QFile::copy(fixture(before), path));
    const std::wstring name = path.toStdWString();
    DWORD handle = 0;
    // Measures the first file; the buffer and the read below go by this size although the file has
    // changed by then.
    const DWORD size = GetFileVersionInfoSizeW(name.c_str(), &handle);
    QVERIFY(size > 0);
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::copy(fixture(after), path));

    // Bytes behind the block show whether anything was written past it.
    const QByteArray guard(4096, '\x5a');
    // The block has exactly the size measured, and the guard follows it without a gap.
    QByteArray memory = QByteArray(int(size), '\0') + guard;
    const bool read = GetFileVersionInfoW(name.c_str(), handle, size, memory.data());
    if (read) {
        void *value = nullptr;
        UINT length = 0;
        QVERIFY(VerQueryValueW(memory.constData(), L"\\StringFileInfo\\040904b0\\FileDescription", &value, &length));
        QCOMPARE(QString::fromWCharArray(static_cast<const WCHAR *>(value)), description);
    } else {
        QCOMPARE(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    }
    QCOMPARE(read, !description.isEmpty());
    QCOMPARE(memory.mid(int(size)), guard);
}

void tst_System::extractIcon_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("index");
    // An invalid colour stands for no icon at all.
    QTest::addColumn<QColor>("colour");

    QTest::newRow("program, first icon") << "client64.exe" << 0 << QColor(Qt::red);
    QTest::newRow("program, second icon: the 32 by 32 image") << "client64.exe" << 1 << QColor(Qt::green);
    QTest::newRow("program, no third icon") << "client64.exe" << 2 << QColor();
    QTest::newRow("32-bit program") << "client32.exe" << 1 << QColor(Qt::green);
    QTest::newRow("library without icons") << "service.dll" << 0 << QColor();
    QTest::newRow("icon file") << "red.ico" << 0 << QColor(Qt::red);
    QTest::newRow("icon file of PNG images") << "sizes.ico" << 0 << QColor(Qt::green);
    QTest::newRow("size tie: the most colours, found second") << "ties.ico" << 0 << QColor(Qt::green);
    QTest::newRow("size tie: the most colours, found first") << "ties-reversed.ico" << 0 << QColor(Qt::green);
    QTest::newRow("icon file, index 1") << "red.ico" << 1 << QColor();
    QTest::newRow("cut icon file") << "cut.ico" << 0 << QColor();
    QTest::newRow("cut program") << "cut.exe" << 0 << QColor();
    QTest::newRow("damaged program") << "damaged.exe" << 0 << QColor();
    QTest::newRow("text file") << "notes.txt" << 0 << QColor();
    QTest::newRow("no such file") << "missing.exe" << 0 << QColor();
}

void tst_System::extractIcon()
{
    QFETCH(QString, file);
    QFETCH(int, index);
    QFETCH(QColor, colour);

    const QPixmap pixmap = CommonFunc::extractIcon(fixture(file), index);
    if (!colour.isValid()) {
        QVERIFY(pixmap.isNull());
        return;
    }
    QCOMPARE(pixmap.size(), QSize(32, 32));
    QCOMPARE(centre(pixmap), colour);
}

// Read by a probe that has 1 GiB of address space more than it needs to start.
void tst_System::hostileResources_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("icon");

    QTest::newRow("131,070 version entries sharing one 60 KB block")
            << "shared-version.exe" << 0 << "65535.1.65534.40000" << "Zepharo Service" << "none";
    QTest::newRow("131,070 icon groups sharing one directory of 4,000 images")
            << "shared-group.exe" << 131069 << QString() << QString() << "32x32";
    QTest::newRow(".ico of 65,535 entries, all but one naming the file behind its header")
            << "shared-image.ico" << 0 << QString() << QString() << "32x32";
    // At four bytes a pixel the image would need 1.6 GB, more than the 1 GiB the probe has to
    // spare.
    QTest::newRow("PNG announcing 20000 by 20000 pixels") << "huge.ico" << 0 << QString() << QString() << "none";
    QTest::newRow("PNG of 257 by 257 pixels") << "257.ico" << 0 << QString() << QString() << "none";
    QTest::newRow("PNG of 256 by 256 pixels, the largest icon")
            << "256.ico" << 0 << QString() << QString() << "256x256";
}

void tst_System::hostileResources()
{
    QFETCH(QString, file);
    QFETCH(int, index);
    QFETCH(QString, version);
    QFETCH(QString, description);
    QFETCH(QString, icon);

    // The limit on memory is the probe's own, and a crash there shows up here as a failed exit
    // instead of ending the test run.
    QProcess probe;
    probe.start(QStringLiteral(RESOURCE_PROBE), {fixture(file), QString::number(index)});
    QVERIFY(probe.waitForFinished(120000));
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0, probe.readAllStandardError());
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()),
             QStringLiteral("version=%1\ndescription=%2\nicon=%3\n").arg(version, description, icon));
}

void tst_System::dirSize_data()
{
    // A row entry is a name and a size in bytes, as in a:10, a folder to create, as in f/:0, or a
    // link and its target, as in l->a.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("path");
    QTest::addColumn<quint64>("size");

    QTest::newRow("empty folder") << QStringList() << "" << quint64(0);
    QTest::newRow("files and sub-folders")
            << QStringList{"a:10", "b/c:20", "b/d/e:30", "f/:0"} << "" << quint64(60);
    QTest::newRow("hidden files and folders count") << QStringList{".h:5", ".g/i:7", "j:1"} << "" << quint64(13);
    // Followed, these links would count the file twice, run in a circle or add another folder's
    // files.
    QTest::newRow("links are not followed") << QStringList{"a:10", "l->a", "m->.", "n->/usr"} << "" << quint64(10);
    QTest::newRow("a file gives 0") << QStringList{"a:10"} << "a" << quint64(0);
    QTest::newRow("no such folder") << QStringList() << "missing" << quint64(0);
}

void tst_System::dirSize()
{
    QFETCH(QStringList, files);
    QFETCH(QString, path);
    QFETCH(quint64, size);

    QTemporaryDir dir;
    for (const QString &file : qAsConst(files)) {
        if (file.contains(QLatin1String("->"))) {
            const QStringList parts = file.split(QStringLiteral("->"));
            // The target is stored as written, so a relative one counts from the link's folder.
            QVERIFY(QFile::link(parts.at(1), dir.filePath(parts.at(0))));
        } else if (file.endsWith(QLatin1String("/:0"))) {
            QVERIFY(QDir().mkpath(dir.filePath(file.chopped(3))));
        } else {
            const QStringList parts = file.split(QLatin1Char(':'));
            QVERIFY(writeFile(dir.filePath(parts.at(0)), QByteArray(parts.at(1).toInt(), 'x')));
        }
    }
    QCOMPARE(CommonFunc::dirSize(path.isEmpty() ? dir.path() : dir.filePath(path)), size);
}

void tst_System::dirSizeOfADeepTree()
{
    // Deeper than the open-file limit and longer than a path may be.
    QTemporaryDir dir;
    // The path of the lowest folder would be longer than the system accepts, so the tree is built
    // step by step from open folder descriptors.
    const int fd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    int current = fd;
    for (int level = 0; level < 3000; ++level) {
        QVERIFY(::mkdirat(current, "d", 0700) == 0);
        const int next = ::openat(current, "d", O_RDONLY | O_DIRECTORY);
        QVERIFY(next >= 0);
        // Levels 0, 500, 1000, 1500, 2000 and 2500 get a file of 5 bytes, 30 in all.
        if (level % 500 == 0) {
            const int file = ::openat(next, "f", O_WRONLY | O_CREAT, 0600);
            QVERIFY(::write(file, "12345", 5) == 5);
            ::close(file);
        }
        // The parent is closed once its child is open, so the count of open descriptors does not
        // grow with the depth; the top one is closed after the loop.
        if (current != fd)
            ::close(current);
        current = next;
    }
    ::close(current);
    ::close(fd);
    // The deepest files lie past the longest path: they are not reached, and nothing breaks.
    const quint64 size = CommonFunc::dirSize(dir.path());
    // At least the file near the top must count, and more than the six files hold would mean
    // counting something twice.
    QVERIFY(size >= 5 && size <= 30);
    QVERIFY(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), dir.path()}) == 0);
}

void tst_System::findFile_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("found");

    QTest::newRow("directly in the folder") << QStringList{"a.txt"} << "a.txt" << "a.txt";
    // Sub-folders are searched before the folder's own files, so the match at the top loses to the
    // one two levels down.
    QTest::newRow("folders first: deep match wins")
            << QStringList{"x.txt", "b/c/x.txt", "a/y.txt"} << "x.txt" << "b/c/x.txt";
    QTest::newRow("folders by name") << QStringList{"b/x.txt", "a/x.txt"} << "x.txt" << "a/x.txt";
    QTest::newRow("case-sensitive") << QStringList{"a.TXT"} << "a.txt" << "";
    QTest::newRow("hidden file skipped") << QStringList{".a.txt"} << ".a.txt" << "";
    QTest::newRow("hidden folder skipped") << QStringList{".h/a.txt"} << "a.txt" << "";
    QTest::newRow("a folder of that name is no file") << QStringList{"a.txt/b"} << "a.txt" << "";
    // The link sorts before real, so the path through the link is the one found.
    QTest::newRow("linked folder searched") << QStringList{"real/z/a.txt", "link->real/z"} << "a.txt" << "link/a.txt";
    // The name does not occur, so the search has to go through the whole tree, and the link back
    // to the top must not keep it going.
    QTest::newRow("link loop ends") << QStringList{"a/loop->..", "b.txt"} << "none.txt" << "";
    QTest::newRow("linked file found by the link's name") << QStringList{"t/real", "a.txt->t/real"} << "a.txt"
                                                          << "a.txt";
    QTest::newRow("link to nothing is no file") << QStringList{"a.txt->nowhere"} << "a.txt" << "";
    QTest::newRow("a path is no file's name") << QStringList{"b/c.txt"} << "b/c.txt" << "";
    QTest::newRow("the folder itself is no file") << QStringList{"b/c.txt"} << "." << "";
    QTest::newRow("wildcards and backslashes are parts of a name")
            << QStringList{"a*b", "a\\b", "x/a?b"} << "a?b" << "x/a?b";
    QTest::newRow("a backslash in a name") << QStringList{"a\\b"} << "a\\b" << "a\\b";
    QTest::newRow("absent") << QStringList{"a/b/c.txt"} << "d.txt" << "";
}

void tst_System::findFile()
{
    QFETCH(QStringList, files);
    QFETCH(QString, name);
    QFETCH(QString, found);

    QTemporaryDir dir;
    for (const QString &file : qAsConst(files)) {
        if (file.contains(QLatin1String("->"))) {
            const QStringList parts = file.split(QStringLiteral("->"));
            QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(parts.at(0))).absolutePath()));
            QVERIFY(QFile::link(parts.at(1), dir.filePath(parts.at(0))));
        } else {
            QVERIFY(writeFile(dir.filePath(file), "x"));
        }
    }
    QCOMPARE(CommonFunc::findFile(dir.path(), name), found.isEmpty() ? QString() : dir.path() + QLatin1Char('/') + found);
    QCOMPARE(CommonFunc::findFile(dir.filePath(QStringLiteral("missing")), name), QString());
}

void tst_System::isFileExisted()
{
    QVERIFY(CommonFunc::isFileExisted(fixture(QStringLiteral("red.ico"))));
    QVERIFY(CommonFunc::isFileExisted(m_fixtures.path()));
    QVERIFY(!CommonFunc::isFileExisted(fixture(QStringLiteral("missing"))));
}

void tst_System::readTokenOnce()
{
    const QString path = CommonFunc::currentPath() + QStringLiteral("/webclient/token");
    // The accented letter takes two bytes, which shows that the content is read as UTF-8.
    QVERIFY(writeFile(path, "t0k\xc3\xa9n"));
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther);
    QString token = QStringLiteral("before");
    QVERIFY(CommonFunc::readToken(token));
    QCOMPARE(token, QStringLiteral("t0k\u00e9n"));
    // Reading uses the token up: the file is gone, so the second call has to fail and must leave
    // the caller's string as it was.
    QVERIFY(!QFile::exists(path));
    QVERIFY(!CommonFunc::readToken(token));
    QCOMPARE(token, QStringLiteral("t0k\u00e9n"));
}

void tst_System::killProcess_data()
{
    QTest::addColumn<QStringList>("descriptions");
    QTest::addColumn<bool>("terminated");

    QTest::newRow("matching description") << QStringList{"Zepharo Service"} << true;
    QTest::newRow("other description") << QStringList{"Zepharo Client"} << false;
    QTest::newRow("description compared with case") << QStringList{"zepharo service"} << false;
    // The same image name may carry several descriptions; one that fits is enough.
    QTest::newRow("one of two entries matches") << QStringList{"Nothing", "Zepharo Service"} << true;
}

void tst_System::killProcess()
{
    QFETCH(QStringList, descriptions);
    QFETCH(bool, terminated);

    const QString program = uniqueCopy(QStringLiteral("service.exe"));
    const QString image = QFileInfo(program).fileName();
    HostedProgram hosted(program);
    QVERIFY(hosted.isRunning());
    QVERIFY(waitUntilListed(image));

    QMultiHash<QString, QString> processes;
    for (const QString &description : qAsConst(descriptions))
        processes.insert(image, description);
    // An entry whose program is not running must not stop the others from being handled.
    processes.insert(QStringLiteral("zp-not-running.exe"), QStringLiteral("Zepharo Service"));
    // True means that a listed image is running, even when its description differs and it is left
    // alone.
    QVERIFY(CommonFunc::killProcess(processes));
    if (terminated) {
        QVERIFY(hosted.waitForExit());
        QCOMPARE(hosted.exitStatus(), QProcess::NormalExit);
        QCOMPARE(hosted.exitCode(), 0);
    } else {
        // Gives a wrongful end time to happen, and the event loop a chance to notice it.
        QTest::qWait(300);
        QVERIFY(hosted.isRunning());
    }
    QVERIFY(!CommonFunc::killProcess({{QStringLiteral("zp-not-running.exe"), QStringLiteral("Zepharo Service")}}));
}

void tst_System::killProcessOfAnotherUser()
{
    ZPTEST_NOBODYS_PROGRAMS(nobody, forNobody);
    const QString program = uniqueCopy(QStringLiteral("service.exe"));
    const QString image = QFileInfo(program).fileName();

    // Another user cannot open root's process: found, left alone.
    HostedProgram rootsProgram(program);
    QVERIFY(rootsProgram.isRunning());
    QVERIFY(waitUntilListed(image));
    QCOMPARE(runHelper({QStringLiteral("kill"), image, QStringLiteral("Zepharo Service")}, &nobody),
             QStringLiteral("found=1"));
    QTest::qWait(300);
    QVERIFY(rootsProgram.isRunning());

    // Root opens another user's process with the debug privilege.
    HostedProgram nobodysProgram(uniqueCopy(QStringLiteral("service.exe")), &nobody);
    QVERIFY(nobodysProgram.isRunning());
    // The copy was made inside the constructor call, so its name is worked out again. This holds
    // while no further copy has been made; ser are the first letters of service.exe.
    const QString otherImage = QStringLiteral("zp%1x%2ser.exe").arg(::getpid()).arg(m_copies);
    QVERIFY(waitUntilListed(otherImage));
    QCOMPARE(runHelper({QStringLiteral("kill"), otherImage, QStringLiteral("Zepharo Service")}),
             QStringLiteral("found=1"));
    QVERIFY(nobodysProgram.waitForExit());
    QCOMPARE(nobodysProgram.exitCode(), 0);
}

void tst_System::killProcessByName()
{
    const QString program = uniqueCopy(QStringLiteral("client64.exe"));
    const QString image = QFileInfo(program).fileName();
    HostedProgram first(program);
    HostedProgram second(program);
    HostedProgram other(uniqueCopy(QStringLiteral("client64.exe")));
    QVERIFY(first.isRunning() && second.isRunning() && other.isRunning());
    QVERIFY(waitUntilListed(image));

    // Names are compared with case: in capitals this one matches nothing.
    CommonFunc::killProcessByName(image.toUpper());
    QTest::qWait(300);
    QVERIFY(first.isRunning() && second.isRunning());

    CommonFunc::killProcessByName(image);
    QVERIFY(first.waitForExit());
    QVERIFY(second.waitForExit());
    // Exit code 9 sets this forced end apart from the exit code 0 that killProcess leads to.
    QCOMPARE(first.exitCode(), 9);
    QCOMPARE(second.exitCode(), 9);
    QVERIFY(other.isRunning());
}

void tst_System::startProcess_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");

    QTest::newRow("output") << "/bin/echo" << QStringList{"hello", "world"} << "hello world\n";
    QTest::newRow("standard error merged")
            << "/bin/sh" << QStringList{"-c", "echo out; echo err >&2; echo more"} << "out\nerr\nmore\n";
    QTest::newRow("cut at a zero byte") << "/bin/sh" << QStringList{"-c", "printf 'abc\\000def'"} << "abc";
    QTest::newRow("UTF-8") << "/bin/sh" << QStringList{"-c", "printf '\\303\\251'"} << "\u00e9";
    // More than a Linux pipe holds by default, so the program can end only if its output is read
    // while it runs.
    QTest::newRow("long output") << "/bin/sh" << QStringList{"-c", "head -c 300000 /dev/zero | tr '\\0' x"}
                                 << QString(300000, QLatin1Char('x'));
    QTest::newRow("cannot start") << "/nonexistent/program" << QStringList() << "";
}

void tst_System::startProcess()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);

    QCOMPARE(CommonFunc::startProcess(program, arguments), output);
}

void tst_System::startProcessStopsAfter30SecondsOfSilence()
{
    // Twenty silent seconds are waited for, thirty are not; no overall limit.
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    QElapsedTimer timer;
    timer.start();
    // The shell writes its process id and then becomes the second sleep through exec, so the
    // number in the file is that of the process to be stopped.
    const QString output = CommonFunc::startProcess(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("echo a; sleep 20; echo b; echo $$ > '%1'; exec sleep 120").arg(pidFile)});
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(output, QStringLiteral("a\nb\n"));
    // 20 + 30 seconds make 50, with a second of slack below. The upper limit lies under 140
    // seconds, where the last sleep would have ended by itself.
    QVERIFY2(elapsed >= 49000 && elapsed < 110000, qPrintable(QString::number(elapsed)));
    const pid_t pid = pid_t(readAll(pidFile).trimmed().toInt());
    QVERIFY(pid > 0);
    // Signal 0 only asks whether the process exists; -1 shows that it was ended and is not left as
    // a zombie either.
    QCOMPARE(::kill(pid, 0), -1);
}

void tst_System::shellExecute_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("ran");

    QTest::newRow("program") << "run.sh" << "" << "" << 0 << "run:";
    // Quotation marks group words: two three arrives as one argument, and each bar marks the end
    // of one.
    QTest::newRow("program with parameters") << "run.sh" << "open" << "one \"two three\"" << 0 << "run:one|two three|";
    QTest::newRow("document, default verb") << "report.zpdoc" << "" << "" << 0 << "open:<report.zpdoc>|";
    QTest::newRow("document, print") << "report.zpdoc" << "print" << "" << 0 << "print:<report.zpdoc>|";
    // Passed through a shell as text, this name would end the quotation and run touch; it has to
    // reach the handler as one argument.
    QTest::newRow("document name that looks like a command")
            << "a\" b; touch x; \".zpdoc" << "" << "" << 0 << "open:<a\" b; touch x; \".zpdoc>|";
    QTest::newRow("unknown verb") << "report.zpdoc" << "edit" << "" << -1 << "";
    QTest::newRow("unknown extension") << "notes.unknown" << "" << "" << -1 << "";
    QTest::newRow("no such file") << "missing.zpdoc" << "" << "" << -1 << "";
    QTest::newRow("no file") << QString() << "" << "" << -1 << "";
}

void tst_System::shellExecute()
{
    QFETCH(QString, file);
    QFETCH(QString, verb);
    QFETCH(QString, parameters);
    QFETCH(int, result);
    QFETCH(QString, ran);

    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("ran"));
    // Each program writes its arguments; the handler puts documents in <>.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("run.sh")),
                      "#!/bin/sh\nsleep 1\nprintf 'run:' > '" + QFile::encodeName(log)
                              + "'\nfor a in \"$@\"; do printf '%s|' \"$a\" >> '" + QFile::encodeName(log) + "'; done\n",
                      true));
    const QString handler = dir.filePath(QStringLiteral("handler.sh"));
    QVERIFY(writeFile(handler,
                      "#!/bin/sh\nsleep 1\nprintf '%s:' \"$1\" > '" + QFile::encodeName(log) + "'\nshift\n"
                      "for a in \"$@\"; do printf '<%s>|' \"$(basename \"$a\")\" >> '"
                              + QFile::encodeName(log) + "'; done\n",
                      true));
    // The extension leads to a class name, and the class to a command line for the verbs open and
    // print, with %1 in place of the file. The verb edit has no entry, so its row fails.
    QVERIFY(setClassesValue(QStringLiteral(".zpdoc"), QStringLiteral("Zepharo.Document")));
    QVERIFY(setClassesValue(QStringLiteral("Zepharo.Document\\shell\\open\\command"),
                            QLatin1Char('"') + handler + QStringLiteral("\" open \"%1\"")));
    QVERIFY(setClassesValue(QStringLiteral("Zepharo.Document\\shell\\print\\command"),
                            QStringLiteral("\"") + handler + QStringLiteral("\" print %1")));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("report.zpdoc")), "report"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a\" b; touch x; \".zpdoc")), "odd"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("notes.unknown")), "notes"));

    const QString path = file.isEmpty() ? QString() : dir.filePath(file);
    QCOMPARE(CommonFunc::shellExecute(path, verb, parameters, false, true), result);
    // With wait, the program has finished when the call returns.
    QCOMPARE(QString::fromUtf8(readAll(log)), ran);
    // A file x would show that part of the document's name was run as a command.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x"))));
}

void tst_System::shellExecuteWithoutWaiting()
{
    QTemporaryDir dir;
    const QString done = dir.filePath(QStringLiteral("done"));
    const QString program = dir.filePath(QStringLiteral("slow.sh"));
    QVERIFY(writeFile(program, "#!/bin/sh\nsleep 5\ntouch '" + QFile::encodeName(done) + "'\n", true));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(CommonFunc::shellExecute(program, QString(), QString(), true, false), 0);
    // The program sleeps for 5 seconds, so a shorter time proves that the call did not wait.
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(!QFile::exists(done));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(done), 60000);
}

void tst_System::rights()
{
    QCOMPARE(CommonFunc::isRunAsAdmin(), ::geteuid() == 0);
    QCOMPARE(runHelper({QStringLiteral("admin")}), QStringLiteral("admin=%1").arg(::geteuid() == 0));
    ZPTEST_NOBODYS_PROGRAMS(nobody, forNobody);
    QCOMPARE(runHelper({QStringLiteral("admin")}, &nobody), QStringLiteral("admin=0"));
}

void tst_System::setTime()
{
    const QDateTime wanted(QDate(2031, 2, 3), QTime(4, 5, 6, 789));
    const QDateTime before = QDateTime::currentDateTime();
    if (::geteuid() != 0) {
        QVERIFY(!CommonFunc::setTime(wanted));
        return;
    }
    QVERIFY(CommonFunc::setTime(wanted));
    SYSTEMTIME time;
    GetLocalTime(&time);
    const QDateTime simulated(QDate(time.wYear, time.wMonth, time.wDay),
                              QTime(time.wHour, time.wMinute, time.wSecond, time.wMilliseconds));
    // The clock runs on from the time set, so up to a minute is allowed between setting and
    // reading.
    QVERIFY2(simulated >= wanted && simulated < wanted.addSecs(60), qPrintable(simulated.toString(Qt::ISODateWithMs)));
    // This machine's clock did not move.
    QVERIFY(qAbs(QDateTime::currentDateTime().secsTo(before)) < 600);
    QVERIFY(!CommonFunc::setTime(QDateTime()));
    ZPTEST_NOBODYS_PROGRAMS(nobody, forNobody);
    QCOMPARE(runHelper({QStringLiteral("settime"), wanted.toString(Qt::ISODateWithMs)}, &nobody),
             QStringLiteral("set=0"));
}

void tst_System::fullDisk_data()
{
    QTest::addColumn<QString>("file");

    QTest::newRow("simulated clock") << QStringLiteral("System/clock");
    QTest::newRow("window class style") << QStringLiteral("WindowClasses/window");
}

// A setting the disk has no room for is refused as such and stays as it was.
void tst_System::fullDisk()
{
    QFETCH(QString, file);

    ZPTest::SmallDisk disk;
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.skipReason()));
    disk.makePlatformRoot();
    QWindow window;
    window.create();
    // The round goes into the value, year 2031 plus round or bits above the double-click flag, so
    // a write that succeeds has to change the file.
    const auto write = [&file, &window](int round) {
        if (file == QLatin1String("System/clock")) {
            const SYSTEMTIME time = {WORD(2031 + round), 2, 0, 3, 4, 5, 6, 0};
            return SetLocalTime(&time) == TRUE;
        }
        // The function returns the former style, which may well be 0, so success is read from the
        // last error.
        SetClassLongW(reinterpret_cast<HWND>(window.winId()), GCL_STYLE, LONG(CS_DBLCLKS | (round << 4)));
        return GetLastError() == ERROR_SUCCESS;
    };

    QVERIFY(write(0));
    const QString path = disk.path() + QLatin1Char('/') + file;
    const QByteArray stored = readAll(path);
    QVERIFY(disk.fill());
    QVERIFY(!write(1));
    QCOMPARE(GetLastError(), DWORD(ERROR_DISK_FULL));
    QCOMPARE(readAll(path), stored);
    const QFileInfo info(path);
    // A write that failed must leave no temporary file beside the real one; hidden and system
    // files are listed for that.
    QCOMPARE(info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{info.fileName()});

    disk.release();
    // Round 2 differs from both earlier ones: the file changes only if this write gets through
    // once there is room again.
    QVERIFY(write(2));
    QVERIFY(readAll(path) != stored);
}

namespace {

// Whether a snapshot lists the process `pid`: "found", "missing" or
// "error:" and the last error.
QString snapshotLists(DWORD pid)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return QStringLiteral("error:%1").arg(GetLastError());
    PROCESSENTRY32W entry;
    // The caller must set the size before the first call; Windows refuses the structure otherwise.
    entry.dwSize = sizeof entry;
    bool found = false;
    // The result is stored before the entry is overwritten by the next call, and the loop ends one
    // call after the match.
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
        found = entry.th32ProcessID == pid;
    CloseHandle(snapshot);
    return found ? QStringLiteral("found") : QStringLiteral("missing");
}

// Runs a shell through the shell and waits for it: "waited" when the file it
// makes once it ends is there when the call returns.
QString runAndWait(const QString &made)
{
    // Left from an earlier try, the file would pass for a result of this one.
    QFile::remove(made);
    // The file is made after a pause of 0.2 seconds, so it is missing when the call returns early.
    const QString command = QStringLiteral("-c \"sleep 0.2; : > '%1'\"").arg(made);
    const int result = CommonFunc::shellExecute(QStringLiteral("/bin/sh"), QString(), command, false, true);
    return result != 0 ? QStringLiteral("error:%1").arg(result)
                       : QFile::exists(made) ? QStringLiteral("waited") : QStringLiteral("not waited");
}

// Looks at the parent process, or runs and waits for a program of its own,
// with 0, 1, 2... descriptors left to open and prints what each try gave,
// one line each: the body of the descriptor test's child process.
int lookShortOfDescriptors(const QString &operation, const QString &folder)
{
    ::close_range(3, ~0u, 0);
    // Held by this process alone: a program it starts has them to load itself.
    for (int i = 0; operation == QLatin1String("wait") && i < 8; ++i)
        ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The parent is the test waiting for this process, so it is running and must be listed.
    const DWORD parent = DWORD(::getppid());
    const QString made = folder + QStringLiteral("/ended");
    const auto look = [&operation, parent, &made]() -> QString {
        if (operation == QLatin1String("snapshot"))
            return snapshotLists(parent);
        if (operation == QLatin1String("wait"))
            return runAndWait(made);
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent);
        if (!process)
            return QStringLiteral("error:%1").arg(GetLastError());
        CloseHandle(process);
        return QStringLiteral("opened");
    };
    // With every descriptor, once: the sanitizers' type checks then find what
    // they need known, and need no descriptor of their own later.
    look();
    // The same look is repeated with few descriptors, and the value returned becomes this
    // process's exit code.
    return ZPTest::printShortOfDescriptors(look);
}

} // namespace

void tst_System::processesShortOfDescriptors_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("answer");

    QTest::newRow("snapshot") << "snapshot" << "found";
    QTest::newRow("open") << "open" << "opened";
    // The program starts whatever descriptors are left: the wait for it has
    // no shortage to report.
    QTest::newRow("wait for a started program") << "wait" << "waited";
}

// A process short of descriptors gets the shortage, never a list without a
// running process nor a running process taken for gone or for another
// user's.
void tst_System::processesShortOfDescriptors()
{
    QFETCH(QString, operation);
    QFETCH(QString, answer);

    QTemporaryDir dir;
    // For the wait the answer stays the same with few descriptors; the other two have to name the
    // shortage as their error.
    const QString outOfDescriptors = operation == QLatin1String("wait")
            ? answer : QStringLiteral("error:%1").arg(ERROR_TOO_MANY_OPEN_FILES);
    // Starts this program again with the option that main looks for; an empty string back means
    // that the answers were as expected.
    const QString failure = ZPTest::checkShortOfDescriptors(
        {QStringLiteral("--look-short-of-descriptors"), operation, dir.path()}, answer, outOfDescriptors);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

int main(int argc, char **argv)
{
    // Comes before the application object and the program folder, so the child starts with little
    // open.
    if (argc == 4 && qstrcmp(argv[1], "--look-short-of-descriptors") == 0)
        return lookShortOfDescriptors(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    return ZPTest::runInTemporaryProgramFolder(argc, argv, [](int c, char **v) {
        // Pixmaps and the window in the tests need an application object, which has to outlive
        // them.
        QGuiApplication app(c, v);
        tst_System test;
        QTEST_SET_MAIN_SOURCE_PATH
        return QTest::qExec(&test, c, v);
    });
}

#include "tst_system.moc"
