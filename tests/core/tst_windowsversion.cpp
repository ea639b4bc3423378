/*
 * Checks the Windows name, version text, service pack and log lines that a separate probe program
 * reports for a simulated machine. A data function fills in a Machine, MachineFolder writes it to
 * a temporary folder as a version record plus a fake systeminfo script, and run() starts the probe
 * program with its environment pointed there. The key=value lines it prints come back as a map,
 * which the tests compare with the row's expectations. The folder has to outlive the run and any
 * later look at files the script left, since its destructor removes them.
 */
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <csignal>

namespace {

// Numbers that write() puts into version.ini. The defaults make a version 10 workstation, so a row
// sets just the fields its case turns on. In the rows below product type 1 goes with workstations,
// 2 with domain controllers and 3 with servers; architecture 9 goes with x64 names and 6 with
// Itanium ones.
struct Record
{
    int major = 10;
    int minor = 0;
    int build = 19045;
    int servicePackMajor = 0;
    int servicePackMinor = 0;
    int suiteMask = 0;
    int productType = 1;
    int productNumber = 48;
    int architecture = 9;
    int serverR2 = 0;
    int wow64 = 1;
    int platformId = 2;
};

Record record(int major, int minor, int productType, int productNumber)
{
    Record r;
    r.major = major;
    r.minor = minor;
    r.productType = productType;
    r.productNumber = productNumber;
    return r;
}

// Shorthand for the 5.x rows, where the name turns on suite bits, architecture and the R2 flag
// instead of a product number, which is set to 0. Architecture defaults to 0 here and not to
// Record's 9, so a plain version5(2, 3, 0x400) is not taken for an x64 machine.
Record version5(int minor, int productType, int suiteMask, int architecture = 0, int serverR2 = 0)
{
    Record r = record(5, minor, productType, 0);
    r.suiteMask = suiteMask;
    r.architecture = architecture;
    r.serverR2 = serverR2;
    return r;
}

// What a "systeminfo" on PATH does.
enum class Probe { Prints, Missing, CannotStart, PrintsNothing };

// One simulated computer before it is written to disk. With hasRecord false no version.ini is
// written, which the rows call "not Windows". A default Machine has a systeminfo that starts,
// counts its run and prints nothing.
struct Machine
{
    Record version;
    bool hasRecord = true;
    Probe probe = Probe::PrintsNothing;
    QByteArray output;
};

// A platform root with the version record and a folder to put first on PATH.
class MachineFolder
{
public:
    explicit MachineFolder(const Machine &machine) { m_valid = m_dir.isValid() && write(machine); }

    bool isValid() const { return m_valid; }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Runs the probe program; its "key=value" lines, "log" lines joined by "|".
    QMap<QString, QString> run(int calls = 1, qint64 *elapsedMs = nullptr) const
    {
        // PATH is replaced, not extended, so a systeminfo of the host is not found there. The
        // changes apply to the child process; the test's own environment stays as it was.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZPCORE_PLATFORM_ROOT"), path(QStringLiteral("root")));
        environment.insert(QStringLiteral("PATH"), path(QStringLiteral("bin")));
        process.setProcessEnvironment(environment);
        QElapsedTimer timer;
        timer.start();
        process.start(QStringLiteral(ZPCORE_VERSION_PROBE), {QString::number(calls)});
        // A probe program that runs past two minutes or exits with a code other than 0 gives an
        // empty map. Keys such as windows7 and sp then read as empty text, which no row accepts,
        // so a failed run does not pass for "not Windows".
        QMap<QString, QString> keys;
        if (!process.waitForFinished(120000) || process.exitCode() != 0)
            return keys;
        if (elapsedMs)
            *elapsedMs = timer.elapsed();
        const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            // Splits at the first '=', so a value may hold further ones. Lines without one, such
            // as the empty piece after the last newline, are skipped.
            const int equals = line.indexOf(QLatin1Char('='));
            if (equals < 0)
                continue;
            const QString key = line.left(equals);
            // Repeated log lines are appended in the order printed, so "a" and then "b" give
            // "a|b|". Any other key keeps the last value printed.
            if (key == QLatin1String("log"))
                keys[key] += line.mid(equals + 1) + QLatin1Char('|');
            else
                keys.insert(key, line.mid(equals + 1));
        }
        return keys;
    }

    // Counts how often the fake systeminfo started on this folder, over all calls of run(): the
    // script appends one line per start. The file does not exist before the first start, so
    // failing to open it counts as 0.
    int probeRuns() const
    {
        QFile file(path(QStringLiteral("runs")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    }

private:
    bool write(const Machine &machine)
    {
        if (!QDir().mkpath(path(QStringLiteral("root/System"))) || !QDir().mkpath(path(QStringLiteral("bin"))))
            return false;
        if (machine.hasRecord) {
            const Record &r = machine.version;
            QFile ini(path(QStringLiteral("root/System/version.ini")));
            if (!ini.open(QIODevice::WriteOnly))
                return false;
            // Each arg() fills the lowest numbered place still left, so the calls must follow the
            // numbers in the text and not the order of Record's fields: platformId, last in the
            // struct, comes fourth. The suite mask is turned to base 16 behind a literal 0x, so
            // 0x482 is written as SuiteMask=0x482.
            ini.write(QStringLiteral("[Version]\nMajor=%1\nMinor=%2\nBuild=%3\nPlatformId=%4\nServicePackMajor=%5\n"
                                     "ServicePackMinor=%6\nSuiteMask=0x%7\nProductType=%8\nProductNumber=%9\n")
                              .arg(r.major).arg(r.minor).arg(r.build).arg(r.platformId).arg(r.servicePackMajor)
                              .arg(r.servicePackMinor).arg(r.suiteMask, 0, 16).arg(r.productType).arg(r.productNumber)
                              .toUtf8());
            ini.write(QStringLiteral("Architecture=%1\nServerR2=%2\nWow64=%3\n")
                              .arg(r.architecture).arg(r.serverR2).arg(r.wow64).toUtf8());
        }
        if (machine.probe == Probe::Missing)
            return true;
        QFile script(path(QStringLiteral("bin/systeminfo")));
        if (!script.open(QIODevice::WriteOnly))
            return false;
        const QByteArray runs = QFile::encodeName(path(QStringLiteral("runs")));
        // The run is noted before anything is printed, so a silent systeminfo is counted too. cat
        // and sleep are called by full path because PATH holds the bin folder alone.
        script.write("#!/bin/sh\necho run >> '" + runs + "'\n");
        // The quoted 'EOF' keeps the shell from expanding anything in the output. The newline in
        // front of the closing EOF puts that word on a line of its own even if the output does not
        // end in one.
        if (machine.probe == Probe::Prints)
            script.write("/bin/cat <<'EOF'\n" + machine.output + "\nEOF\n");
        // With "@sleep" in the output the script goes on after printing. exec replaces the shell
        // by sleep under the same process id, so the id stored in runs.pid is that of the sleeping
        // process.
        script.write(machine.output.contains("@sleep") ? "echo $$ > '" + runs + ".pid'\nexec /bin/sleep 300\n" : "");
        script.close();
        // Without the execute bits the file is there on PATH but cannot be started, which is the
        // CannotStart case.
        if (machine.probe != Probe::CannotStart)
            script.setPermissions(script.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup);
        return true;
    }

    QTemporaryDir m_dir;
    bool m_valid = false;
};

Machine withOutput(const Record &version, const QByteArray &output)
{
    Machine machine;
    machine.version = version;
    machine.probe = Probe::Prints;
    machine.output = output;
    return machine;
}

Machine withoutProbe(const Record &version)
{
    Machine machine;
    machine.version = version;
    machine.probe = Probe::Missing;
    return machine;
}

} // namespace

// addColumn and QFETCH need the type registered. The macro specialises a Qt template, so it stands
// outside the anonymous namespace and ahead of the first use in a data function.
Q_DECLARE_METATYPE(Machine)

class tst_WindowsVersion : public QObject
{
    Q_OBJECT

private slots:
    void windowsName_data();
    void windowsName();
    void windowsVersion_data();
    void windowsVersion();
    void probeRunsOnceAndOnlyForVersion10_data();
    void probeRunsOnceAndOnlyForVersion10();
    void probeWaitsAtMost30Seconds();
    void namingLogs();
};

// Each row pairs a machine with the exact name expected; spaces and commas are part of the
// comparison. Several rows repeat one record with other systeminfo output to show which of the two
// sources decides. The last group holds machines that must get no name at all.
void tst_WindowsVersion::windowsName_data()
{
    QTest::addColumn<Machine>("machine");
    QTest::addColumn<QString>("name");

    const QByteArray win11 = "Host Name:     PC\nOS Name:       Microsoft Windows 11 Pro\nOS Version:    10.0.22631";
    QTest::newRow("Windows 11 Pro") << withOutput(record(10, 0, 1, 48), win11)
                                    << QStringLiteral("Microsoft Windows 11 Pro");
    // Same record as the row above. Without an answer from systeminfo the name falls back to
    // Windows 10, and the next two rows expect the same when it cannot start or stays silent.
    QTest::newRow("Windows 11 Pro without systeminfo")
            << withoutProbe(record(10, 0, 1, 48)) << QStringLiteral("Microsoft Windows 10 Pro");
    Machine cannotStart = withoutProbe(record(10, 0, 1, 48));
    cannotStart.probe = Probe::CannotStart;
    QTest::newRow("Windows 11 Pro, systeminfo cannot start") << cannotStart << QStringLiteral("Microsoft Windows 10 Pro");
    Machine silent = withoutProbe(record(10, 0, 1, 48));
    silent.probe = Probe::PrintsNothing;
    QTest::newRow("Windows 11 Pro, systeminfo prints nothing") << silent << QStringLiteral("Microsoft Windows 10 Pro");

    // The prefix ends in a space and the three Home texts start with one, so those names hold two
    // spaces in a row. The last number has no edition and expects the prefix alone, trailing space
    // included.
    const QList<QPair<int, QString>> editions10 = {
        {4, QStringLiteral("Enterprise")}, {7, QStringLiteral("Standard")}, {8, QStringLiteral("Datacenter")},
        {27, QStringLiteral("Enterprise N")}, {48, QStringLiteral("Pro")}, {49, QStringLiteral("Pro N")},
        {70, QStringLiteral("Enterprise E")}, {98, QStringLiteral(" Home N")}, {99, QStringLiteral(" Home China")},
        {101, QStringLiteral(" Home")}, {121, QStringLiteral("Education")}, {122, QStringLiteral("Education N")},
        {125, QStringLiteral("Enterprise LTSC 2019")}, {0x1234, QString()}};
    for (const auto &edition : editions10) {
        QTest::addRow("10, number %d", edition.first)
                << withoutProbe(record(10, 0, 1, edition.first)) << QStringLiteral("Microsoft Windows 10 ") + edition.second;
    }
    QTest::newRow("10 Home: two spaces") << withoutProbe(record(10, 0, 1, 101))
                                         << QStringLiteral("Microsoft Windows 10  Home");

    // Version 10 servers share one major and minor number, so the year comes from systeminfo while
    // the edition comes from the product number: number 8 with a text that says 2019 Standard
    // gives 2019 Datacenter. Without a known year in the text the rows expect 2016.
    const QByteArray server2019 = "OS Name:  Microsoft Windows Server 2019 Standard";
    const QByteArray server2022 = "OS Name:  microsoft windows server 2022 datacenter";
    QTest::newRow("Server 2016") << withoutProbe(record(10, 0, 3, 8))
                                 << QStringLiteral("Microsoft Windows Server 2016 Datacenter");
    QTest::newRow("Server 2019") << withOutput(record(10, 0, 3, 7), server2019)
                                 << QStringLiteral("Microsoft Windows Server 2019 Standard");
    QTest::newRow("Server 2022, any case") << withOutput(record(10, 0, 3, 8), server2022)
                                           << QStringLiteral("Microsoft Windows Server 2022 Datacenter");
    QTest::newRow("Server 2022 domain controller") << withOutput(record(10, 0, 2, 8), server2022)
                                                   << QStringLiteral("Microsoft Windows Server 2022 Datacenter");
    QTest::newRow("2019 is looked for first") << withOutput(record(10, 0, 3, 8), server2022 + "\n" + server2019)
                                              << QStringLiteral("Microsoft Windows Server 2019 Datacenter");
    QTest::newRow("server saying Windows 11") << withOutput(record(10, 0, 3, 8), win11)
                                              << QStringLiteral("Microsoft Windows Server 2016 Datacenter");
    QTest::newRow("workstation saying Server 2022") << withOutput(record(10, 0, 1, 48), server2022)
                                                    << QStringLiteral("Microsoft Windows 10 Pro");

    const QList<QPair<int, QString>> editions6 = {
        {1, QStringLiteral("Ultimate")}, {2, QStringLiteral("Home Basic Edition")},
        {3, QStringLiteral("Home Premium Edition")}, {4, QStringLiteral("Enterprise Edition")},
        {6, QStringLiteral("Business Edition")}, {7, QStringLiteral("Standard Edition")},
        {8, QStringLiteral("Datacenter Edition")}, {9, QStringLiteral("Small Business Server")},
        {10, QStringLiteral("Enterprise Edition")}, {11, QStringLiteral("Starter Edition")},
        {12, QStringLiteral("Datacenter Edition (core installation)")},
        {13, QStringLiteral("Standard Edition (core installation)")},
        {14, QStringLiteral("Enterprise Edition (core installation)")},
        {15, QStringLiteral("Enterprise Edition for Itanium-based Systems")},
        {17, QStringLiteral("Web Server Edition")}, {18, QStringLiteral("Cluster Server Edition")},
        {25, QStringLiteral("Small Business Server Premium Edition")}, {48, QStringLiteral("Professional")},
        {5, QString()}};
    for (const auto &edition : editions6) {
        QTest::addRow("6.1 server, number %d", edition.first)
                << withoutProbe(record(6, 1, 3, edition.first))
                << QStringLiteral("Microsoft Windows Server 2008 R2 ") + edition.second;
    }
    const QStringList workstations = {QStringLiteral("Windows Vista "), QStringLiteral("Windows 7 "),
                                      QStringLiteral("Windows 8 "), QStringLiteral("Windows 8.1 ")};
    const QStringList servers = {QStringLiteral("Windows Server 2008 "), QStringLiteral("Windows Server 2008 R2 "),
                                 QStringLiteral("Windows Server 2012 "), QStringLiteral("Windows Server 2012 R2 ")};
    // The minor number indexes both lists, so 6.0 is Vista or Server 2008 and 6.3 is 8.1 or 2012
    // R2. Product type 2 must give the server names just as 3 does.
    for (int minor = 0; minor < 4; ++minor) {
        QTest::addRow("6.%d workstation", minor) << withoutProbe(record(6, minor, 1, 1))
                                                 << QStringLiteral("Microsoft ") + workstations.at(minor) + "Ultimate";
        QTest::addRow("6.%d domain controller", minor) << withoutProbe(record(6, minor, 2, 7))
                                                       << QStringLiteral("Microsoft ") + servers.at(minor)
                        + "Standard Edition";
    }
    QTest::newRow("7 SP1 Professional") << withoutProbe(record(6, 1, 1, 48))
                                        << QStringLiteral("Microsoft Windows 7 Professional");
    QTest::newRow("2008 R2 Enterprise") << withoutProbe(record(6, 1, 3, 10))
                                        << QStringLiteral("Microsoft Windows Server 2008 R2 Enterprise Edition");
    // Past 6.3 there is no system name to add, so a known number leaves "Microsoft" and the
    // edition. With an unknown number, as in the next row, the whole name is empty.
    QTest::newRow("6.4: the edition alone") << withoutProbe(record(6, 4, 1, 48))
                                            << QStringLiteral("Microsoft Professional");
    QTest::newRow("6.4, unknown number") << withoutProbe(record(6, 4, 1, 5)) << QString();

    QTest::newRow("2003 R2") << withoutProbe(version5(2, 3, 0, 0, 1))
                             << QStringLiteral("Microsoft Windows Server 2003 R2, Standard Edition");
    QTest::newRow("2003 R2 x64 Datacenter") << withoutProbe(version5(2, 3, 0x80, 9, 1))
                                            << QStringLiteral("Microsoft Windows Server 2003 R2, Datacenter x64 Edition");
    QTest::newRow("2003 R2 x64 Enterprise") << withoutProbe(version5(2, 3, 0x2, 9, 1))
                                            << QStringLiteral("Microsoft Windows Server 2003 R2, Enterprise x64 Edition");
    QTest::newRow("2003 R2 x64") << withoutProbe(version5(2, 3, 0, 9, 1))
                                 << QStringLiteral("Microsoft Windows Server 2003 R2, Standard x64 Edition");
    QTest::newRow("Storage Server 2003") << withoutProbe(version5(2, 3, 0x2000))
                                         << QStringLiteral("Microsoft Windows Storage Server 2003Standard Edition");
    QTest::newRow("Home Server") << withoutProbe(version5(2, 3, 0x8000))
                                 << QStringLiteral("Microsoft Windows Home ServerStandard Edition");
    QTest::newRow("R2 before Storage Server") << withoutProbe(version5(2, 3, 0x2000, 0, 1))
                                              << QStringLiteral("Microsoft Windows Server 2003 R2, Standard Edition");
    // 5.2 is a workstation's number too: product type 1 with architecture 9 gives XP x64 and not a
    // 2003 name.
    QTest::newRow("XP x64") << withoutProbe(version5(2, 1, 0, 9))
                            << QStringLiteral("Microsoft Windows XP Professional x64 Edition");
    QTest::newRow("2003 Itanium Datacenter") << withoutProbe(version5(2, 3, 0x82, 6))
                                             << QStringLiteral("Microsoft Windows Server 2003, Datacenter Edition for "
                                                               "Itanium-based Systems");
    QTest::newRow("2003 Itanium Enterprise") << withoutProbe(version5(2, 3, 0x2, 6))
                                             << QStringLiteral("Microsoft Windows Server 2003, Enterprise Edition for "
                                                               "Itanium-based Systems");
    QTest::newRow("2003 Itanium") << withoutProbe(version5(2, 3, 0, 6)) << QStringLiteral("Microsoft Windows Server 2003, ");
    // 0x4082 is 0x4000, 0x80 and 0x2 together, and Compute Cluster wins. With the next rows this
    // pins the order of the suite bits for these servers: 0x4000, then 0x80, then 0x2, then 0x400.
    // So 0x482 is Datacenter, 0x402 Enterprise and 0x400 alone Web.
    QTest::newRow("2003 Compute Cluster") << withoutProbe(version5(2, 3, 0x4082))
                                          << QStringLiteral("Microsoft Windows Server 2003, Compute Cluster Edition");
    QTest::newRow("2003 Datacenter") << withoutProbe(version5(2, 3, 0x482))
                                     << QStringLiteral("Microsoft Windows Server 2003, Datacenter Edition");
    QTest::newRow("2003 Enterprise") << withoutProbe(version5(2, 3, 0x402))
                                     << QStringLiteral("Microsoft Windows Server 2003, Enterprise Edition");
    QTest::newRow("2003 Web") << withoutProbe(version5(2, 3, 0x400))
                              << QStringLiteral("Microsoft Windows Server 2003, Web Edition");
    QTest::newRow("XP Home") << withoutProbe(version5(1, 1, 0x200)) << QStringLiteral("Microsoft Windows XP Home Edition");
    QTest::newRow("XP Professional") << withoutProbe(version5(1, 1, 0))
                                     << QStringLiteral("Microsoft Windows XP Professional");
    // Product type 1 settles the name before the suite bits are looked at; on a server the 0x80
    // bit leads to Datacenter, as in the next row.
    QTest::newRow("2000 Professional") << withoutProbe(version5(0, 1, 0x80))
                                       << QStringLiteral("Microsoft Windows 2000 Professional");
    QTest::newRow("2000 Datacenter") << withoutProbe(version5(0, 3, 0x82))
                                     << QStringLiteral("Microsoft Windows 2000 Datacenter Server");
    QTest::newRow("2000 Advanced Server") << withoutProbe(version5(0, 3, 0x2))
                                          << QStringLiteral("Microsoft Windows 2000 Advanced Server");
    QTest::newRow("2000 Server") << withoutProbe(version5(0, 3, 0)) << QStringLiteral("Microsoft Windows 2000 Server");
    QTest::newRow("5.3") << withoutProbe(version5(3, 1, 0)) << QString();
    QTest::newRow("NT 4") << withoutProbe(record(4, 0, 1, 0)) << QString();
    QTest::newRow("major 11") << withoutProbe(record(11, 0, 1, 48)) << QString();
    Machine notNt = withoutProbe(record(10, 0, 1, 48));
    notNt.version.platformId = 1;
    QTest::newRow("not the NT family") << notNt << QString();
    Machine none = withOutput(record(10, 0, 1, 48), win11);
    none.hasRecord = false;
    QTest::newRow("not Windows") << none << QString();
}

// The three flags are derived from the expected name instead of stored in columns. The exact words
// matter: "Windows Storage Server 2003" does not contain "Windows Server", so the server flag is 0
// there, while a 2008 R2 name sets both server and server2008R2.
void tst_WindowsVersion::windowsName()
{
    QFETCH(Machine, machine);
    QFETCH(QString, name);

    const MachineFolder folder(machine);
    QVERIFY(folder.isValid());
    const QMap<QString, QString> result = folder.run();
    QCOMPARE(result.value(QStringLiteral("name")), name);
    QCOMPARE(result.value(QStringLiteral("windows7")), QString::number(name.contains(QLatin1String("Windows 7"))));
    QCOMPARE(result.value(QStringLiteral("server2008R2")),
             QString::number(name.contains(QLatin1String("Windows Server 2008 R2"))));
    QCOMPARE(result.value(QStringLiteral("server")), QString::number(name.contains(QLatin1String("Windows Server"))));
}

// The version text joins major, minor, build, both service pack numbers, product type and product
// number, the last in hexadecimal. Number 48 is 0x30, so the first row ends in .30. The service
// pack text uses the major number alone: the second row has minor 2 and still expects SP 0.
void tst_WindowsVersion::windowsVersion_data()
{
    QTest::addColumn<Machine>("machine");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("servicePack");
    QTest::addColumn<bool>("wow64");

    Record seven = record(6, 1, 1, 48);
    seven.build = 7601;
    seven.servicePackMajor = 1;
    QTest::newRow("7 SP1 Professional") << withoutProbe(seven) << QStringLiteral("6.1.7601.1.0.1.30")
                                        << QStringLiteral("SP 1") << true;
    Record server = record(10, 0, 3, 0x8f);
    server.build = 20348;
    server.servicePackMinor = 2;
    server.wow64 = 0;
    QTest::newRow("hexadecimal number, 64-bit process")
            << withoutProbe(server) << QStringLiteral("10.0.20348.0.2.3.8f") << QStringLiteral("SP 0") << false;
    QTest::newRow("XP: no product number") << withoutProbe(version5(1, 1, 0)) << QStringLiteral("5.1.19045.0.0.1.0")
                                           << QStringLiteral("SP 0") << true;
    Machine none = withoutProbe(seven);
    none.hasRecord = false;
    QTest::newRow("not Windows") << none << QString() << QStringLiteral("SP 0") << false;
}

void tst_WindowsVersion::windowsVersion()
{
    QFETCH(Machine, machine);
    QFETCH(QString, version);
    QFETCH(QString, servicePack);
    QFETCH(bool, wow64);

    const MachineFolder folder(machine);
    QVERIFY(folder.isValid());
    const QMap<QString, QString> result = folder.run();
    QCOMPARE(result.value(QStringLiteral("version")), version);
    QCOMPARE(result.value(QStringLiteral("sp")), servicePack);
    QCOMPARE(result.value(QStringLiteral("wow64")), QString::number(wow64));
}

// runs is the number of systeminfo starts expected per probe process. The Windows 7 row has output
// that could answer and still expects 0.
void tst_WindowsVersion::probeRunsOnceAndOnlyForVersion10_data()
{
    QTest::addColumn<Machine>("machine");
    QTest::addColumn<int>("runs");

    QTest::newRow("Windows 11") << withOutput(record(10, 0, 1, 48), "Windows 11") << 1;
    QTest::newRow("Server 2016: no answer") << withOutput(record(10, 0, 3, 8), "nothing known") << 1;
    QTest::newRow("Windows 7") << withOutput(record(6, 1, 1, 48), "Windows 11") << 0;
    Machine none = withOutput(record(10, 0, 1, 48), "Windows 11");
    none.hasRecord = false;
    QTest::newRow("not Windows") << none << 0;
}

// The start of systeminfo is expected even with a call count of 0. run(25) is a new process and
// adds the same number once more: for Windows 11 the count goes from 1 to 2, not to 26, so the
// answer is kept within a process.
void tst_WindowsVersion::probeRunsOnceAndOnlyForVersion10()
{
    QFETCH(Machine, machine);
    QFETCH(int, runs);

    const MachineFolder folder(machine);
    QVERIFY(folder.isValid());
    QVERIFY(!folder.run(0).isEmpty());
    QCOMPARE(folder.probeRuns(), runs);
    QVERIFY(!folder.run(25).isEmpty());
    QCOMPARE(folder.probeRuns(), runs * 2);
}

// systeminfo answers and then sleeps for 300 seconds. The window of 29 to 90 seconds shows that
// the program neither gives up early nor waits for the end, and the name must still come from the
// text printed before the sleep.
void tst_WindowsVersion::probeWaitsAtMost30Seconds()
{
    // Prints the answer, then never ends.
    const MachineFolder folder(withOutput(record(10, 0, 3, 8), "OS Name: Microsoft Windows Server 2022\n@sleep"));
    QVERIFY(folder.isValid());
    qint64 elapsed = 0;
    const QMap<QString, QString> result = folder.run(1, &elapsed);
    QCOMPARE(result.value(QStringLiteral("name")), QStringLiteral("Microsoft Windows Server 2022 Datacenter"));
    QVERIFY2(elapsed >= 29000 && elapsed < 90000, qPrintable(QString::number(elapsed)));

    QFile pidFile(folder.path(QStringLiteral("runs.pid")));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
    QVERIFY(pid > 0);
    // Signal 0 sends nothing and just asks whether the process exists. A child that has ended but
    // was not yet reaped still exists in that sense, so this waits for sleep to be both ended and
    // collected.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0, 10000);
}

// The lines are compared as one joined text, so their order counts too. The dwType line belongs to
// version 10 and must not appear for 6.1. It ends in a backslash and the letter n, two characters,
// which is why splitting the output at newlines leaves it whole.
void tst_WindowsVersion::namingLogs()
{
    const MachineFolder folder(withoutProbe(record(10, 0, 1, 101)));
    QVERIFY(folder.isValid());
    QCOMPARE(folder.run().value(QStringLiteral("log")),
             QStringLiteral("dwMajorVersion 10|dwMinorVersion 0|wProductType 1|dwType: 101 \\n|"));
    const MachineFolder seven(withoutProbe(record(6, 1, 1, 48)));
    QCOMPARE(seven.run().value(QStringLiteral("log")),
             QStringLiteral("dwMajorVersion 6|dwMinorVersion 1|wProductType 1|"));
}

QTEST_GUILESS_MAIN(tst_WindowsVersion)

#include "tst_windowsversion.moc"
