#include <zpcore/core/commonfunc.h>
#include <zpcore/platform/clock.h>
#include <zpcore/platform/registry.h>

#include <support/otheruser.h>
#include <support/programfolder.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <string>

#include <unistd.h>

using ZPCore::CommonFunc;

namespace {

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

// An .ico file whose images are PNG, one for each size.
QByteArray pngIcon(const QList<QPair<int, QColor>> &images)
{
    QByteArray directory(6, '\0');
    qToLittleEndian<quint16>(1, directory.data() + 2);
    qToLittleEndian<quint16>(quint16(images.size()), directory.data() + 4);
    QByteArray data;
    const int dataStart = 6 + 16 * images.size();
    for (const auto &image : images) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        solid(image.first, image.second).save(&buffer, "PNG");
        QByteArray entry(16, '\0');
        entry[0] = char(image.first & 0xff);
        entry[1] = char(image.first & 0xff);
        qToLittleEndian<quint16>(1, entry.data() + 4);
        qToLittleEndian<quint16>(32, entry.data() + 6);
        qToLittleEndian<quint32>(quint32(png.size()), entry.data() + 8);
        qToLittleEndian<quint32>(quint32(dataStart + data.size()), entry.data() + 12);
        directory += entry;
        data += png;
    }
    return directory + data;
}

bool run(const QString &program, const QStringList &arguments, const QString &folder, QString *error)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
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
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    bool isRunning() { return m_started && m_process.state() == QProcess::Running; }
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
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        QProcess ps;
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
    void initTestCase();

    void versionResources_data();
    void versionResources();
    void extractIcon_data();
    void extractIcon();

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

private:
    QString fixture(const QString &name) const { return m_fixtures.filePath(name); }
    // A copy of a fixture under a name no other process on this machine has.
    QString uniqueCopy(const QString &name);

    QTemporaryDir m_fixtures;
    int m_copies = 0;
};

void tst_System::initTestCase()
{
    QVERIFY(m_fixtures.isValid());
    QVERIFY(solid(32, Qt::red).save(fixture(QStringLiteral("red.ico")), "ICO"));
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

    // Damaged copies: cut short, and with the resource directory overwritten.
    const QByteArray client = readAll(fixture(QStringLiteral("client64.exe")));
    QVERIFY(writeFile(fixture(QStringLiteral("cut.exe")), client.left(client.size() / 2)));
    QVERIFY(writeFile(fixture(QStringLiteral("header.exe")), client.left(400)));
    QByteArray damaged = client;
    const int resources = damaged.indexOf(QByteArray("\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 14), 1024);
    for (int i = qMax(resources, 1024); i < damaged.size(); i += 7)
        damaged[i] = char(0xff);
    QVERIFY(writeFile(fixture(QStringLiteral("damaged.exe")), damaged));
    const QByteArray icon = readAll(fixture(QStringLiteral("sizes.ico")));
    QVERIFY(writeFile(fixture(QStringLiteral("cut.ico")), icon.left(60)));
    QVERIFY(writeFile(fixture(QStringLiteral("notes.txt")), "MZ, but only text\n"));
}

QString tst_System::uniqueCopy(const QString &name)
{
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
    QTest::newRow("64-bit library, large numbers") << "service.dll" << "65535.1.65534.40000" << "Zepharo Service";
    QTest::newRow("32-bit service") << "service.exe" << "65535.1.65534.40000" << "Zepharo Service";
    QTest::newRow("icon file") << "red.ico" << QString() << QString();
    QTest::newRow("text file") << "notes.txt" << QString() << QString();
    QTest::newRow("cut in half") << "cut.exe" << QString() << QString();
    QTest::newRow("headers only") << "header.exe" << QString() << QString();
    QTest::newRow("damaged resources") << "damaged.exe" << QString() << QString();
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

void tst_System::extractIcon_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("index");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("program, first icon") << "client64.exe" << 0 << QColor(Qt::red);
    QTest::newRow("program, second icon: the 32 by 32 image") << "client64.exe" << 1 << QColor(Qt::green);
    QTest::newRow("program, no third icon") << "client64.exe" << 2 << QColor();
    QTest::newRow("32-bit program") << "client32.exe" << 1 << QColor(Qt::green);
    QTest::newRow("library without icons") << "service.dll" << 0 << QColor();
    QTest::newRow("icon file") << "red.ico" << 0 << QColor(Qt::red);
    QTest::newRow("icon file of PNG images") << "sizes.ico" << 0 << QColor(Qt::green);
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

void tst_System::dirSize_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("path");
    QTest::addColumn<quint64>("size");

    QTest::newRow("empty folder") << QStringList() << "" << quint64(0);
    QTest::newRow("files and sub-folders")
            << QStringList{"a:10", "b/c:20", "b/d/e:30", "f/:0"} << "" << quint64(60);
    QTest::newRow("hidden files and folders count") << QStringList{".h:5", ".g/i:7", "j:1"} << "" << quint64(13);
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
    const int fd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    int current = fd;
    for (int level = 0; level < 3000; ++level) {
        QVERIFY(::mkdirat(current, "d", 0700) == 0);
        const int next = ::openat(current, "d", O_RDONLY | O_DIRECTORY);
        QVERIFY(next >= 0);
        if (level % 500 == 0) {
            const int file = ::openat(next, "f", O_WRONLY | O_CREAT, 0600);
            QVERIFY(::write(file, "12345", 5) == 5);
            ::close(file);
        }
        if (current != fd)
            ::close(current);
        current = next;
    }
    ::close(current);
    ::close(fd);
    // The deepest files lie past the longest path: they are not reached, and nothing breaks.
    const quint64 size = CommonFunc::dirSize(dir.path());
    QVERIFY(size >= 5 && size <= 30);
    QVERIFY(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), dir.path()}) == 0);
}

void tst_System::findFile_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("found");

    QTest::newRow("directly in the folder") << QStringList{"a.txt"} << "a.txt" << "a.txt";
    QTest::newRow("folders first: deep match wins")
            << QStringList{"x.txt", "b/c/x.txt", "a/y.txt"} << "x.txt" << "b/c/x.txt";
    QTest::newRow("folders by name") << QStringList{"b/x.txt", "a/x.txt"} << "x.txt" << "a/x.txt";
    QTest::newRow("case-sensitive") << QStringList{"a.TXT"} << "a.txt" << "";
    QTest::newRow("hidden file skipped") << QStringList{".a.txt"} << ".a.txt" << "";
    QTest::newRow("hidden folder skipped") << QStringList{".h/a.txt"} << "a.txt" << "";
    QTest::newRow("a folder of that name is no file") << QStringList{"a.txt/b"} << "a.txt" << "";
    QTest::newRow("linked folder searched") << QStringList{"real/z/a.txt", "link->real/z"} << "a.txt" << "link/a.txt";
    QTest::newRow("link loop ends") << QStringList{"a/loop->..", "b.txt"} << "none.txt" << "";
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
    QVERIFY(writeFile(path, "t0k\xc3\xa9n"));
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther);
    QString token = QStringLiteral("before");
    QVERIFY(CommonFunc::readToken(token));
    QCOMPARE(token, QStringLiteral("t0k\u00e9n"));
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
    processes.insert(QStringLiteral("zp-not-running.exe"), QStringLiteral("Zepharo Service"));
    QVERIFY(CommonFunc::killProcess(processes));
    if (terminated) {
        QVERIFY(hosted.waitForExit());
        QCOMPARE(hosted.exitStatus(), QProcess::NormalExit);
        QCOMPARE(hosted.exitCode(), 0);
    } else {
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

    CommonFunc::killProcessByName(image.toUpper());
    QTest::qWait(300);
    QVERIFY(first.isRunning() && second.isRunning());

    CommonFunc::killProcessByName(image);
    QVERIFY(first.waitForExit());
    QVERIFY(second.waitForExit());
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
    const QString output = CommonFunc::startProcess(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("echo a; sleep 20; echo b; echo $$ > '%1'; exec sleep 120").arg(pidFile)});
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(output, QStringLiteral("a\nb\n"));
    QVERIFY2(elapsed >= 49000 && elapsed < 110000, qPrintable(QString::number(elapsed)));
    const pid_t pid = pid_t(readAll(pidFile).trimmed().toInt());
    QVERIFY(pid > 0);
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
    QTest::newRow("program with parameters") << "run.sh" << "open" << "one \"two three\"" << 0 << "run:one|two three|";
    QTest::newRow("document, default verb") << "report.zpdoc" << "" << "" << 0 << "open:<report.zpdoc>|";
    QTest::newRow("document, print") << "report.zpdoc" << "print" << "" << 0 << "print:<report.zpdoc>|";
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
    QVERIFY2(simulated >= wanted && simulated < wanted.addSecs(60), qPrintable(simulated.toString(Qt::ISODateWithMs)));
    // This machine's clock did not move.
    QVERIFY(qAbs(QDateTime::currentDateTime().secsTo(before)) < 600);
    QVERIFY(!CommonFunc::setTime(QDateTime()));
    ZPTEST_NOBODYS_PROGRAMS(nobody, forNobody);
    QCOMPARE(runHelper({QStringLiteral("settime"), wanted.toString(Qt::ISODateWithMs)}, &nobody),
             QStringLiteral("set=0"));
}

int main(int argc, char **argv)
{
    return ZPTest::runInTemporaryProgramFolder(argc, argv, [](int c, char **v) {
        QGuiApplication app(c, v);
        tst_System test;
        QTEST_SET_MAIN_SOURCE_PATH
        return QTest::qExec(&test, c, v);
    });
}

#include "tst_system.moc"
