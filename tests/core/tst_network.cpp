/*
 * Compares InternetGetConnectedState() and Network with interfaces and routes that the tests make
 * through the ip tool. main() first tries to enter a separate network namespace; without one, the
 * tests that change the network skip and cleanup() returns at once, so the machine's own network
 * stays as it is. A test builds a veth pair, a tun device or both, changes routes or links, and
 * then waits for the expected flags or signals. cleanup() removes the links and routes again, so
 * the next row starts with empty main routing tables.
 */
#include <zpcore/core/network.h>
#include <zpcore/platform/wininet.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include <support/netnamespace.h>

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <memory>

using ZPCore::Network;

namespace {

// Why the test could not get a network namespace of its own; empty when it has one.
QString namespaceProblem;

// Blocks without running the event loop, so no poll of a Network object happens while a command
// runs. Arguments are split at single spaces, so none of them can contain a space. A command that
// does not start, takes over 30 seconds or exits with an error gives false.
bool ip(const QString &arguments)
{
    QProcess process;
    process.start(QStringLiteral("ip"), arguments.split(QLatin1Char(' ')));
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning("ip %s: %s", qPrintable(arguments), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// A point-to-point device that has its carrier as long as the test holds it open.
class TunDevice
{
public:
    explicit TunDevice(const char *name)
    {
        // O_CLOEXEC keeps the ip processes started later from inheriting the descriptor and with
        // it a hold on the device.
        m_fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        // The request starts zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays
        // terminated.
        std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        if (m_fd < 0 || ::ioctl(m_fd, TUNSETIFF, &request) != 0) {
            // errno is read before close(), which may overwrite it.
            m_problem = QStringLiteral("cannot make a tun device: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            if (m_fd >= 0)
                ::close(m_fd);
            // Marks the descriptor as gone, so the destructor does not close it twice.
            m_fd = -1;
        }
    }
    ~TunDevice()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Why the device could not be made; empty when it was.
    QString problem() const { return m_problem; }

private:
    int m_fd = -1;
    QString m_problem;
};

DWORD connectedState()
{
    // Starts from a value no row expects, so a call that writes nothing is not taken for the 0 of
    // a lost connection.
    DWORD flags = 0xffff;
    InternetGetConnectedState(&flags, 0);
    return flags;
}

} // namespace

// A macro and not a function, because QSKIP has to return from the test itself.
#define REQUIRE_NAMESPACE()                            \
    do {                                               \
        if (!namespaceProblem.isEmpty())               \
            QSKIP(qPrintable(namespaceProblem));       \
    } while (false)

class tst_Network : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void noSignalForTheFirstState();
    void state_data();
    void state();
    void oneSignalPerChange_data();
    void oneSignalPerChange();
    void unchangedStateSignalsNothing();
    void freshQueryBetweenPolls();

private:
    // A veth pair, both ends up: "lan0" here and its peer "lan0peer", with a
    // default route through lan0 when asked.
    bool makeLan(bool defaultRoute);
};

void tst_Network::cleanup()
{
    // Without this return the flushes below would empty the routing tables of the machine running
    // the test.
    if (!namespaceProblem.isEmpty())
        return;
    // Deleting one end of a pair deletes both, and their routes; routes of no
    // device (unreachable) and on loopback stay until the table is flushed.
    if (::if_nametoindex("lan0") != 0)
        QVERIFY(ip(QStringLiteral("link del lan0")));
    QVERIFY(ip(QStringLiteral("-4 route flush table main")));
    QVERIFY(ip(QStringLiteral("-6 route flush table main")));
}

bool tst_Network::makeLan(bool defaultRoute)
{
    return ip(QStringLiteral("link add lan0 type veth peer name lan0peer")) && ip(QStringLiteral("link set lan0peer up"))
        && ip(QStringLiteral("link set lan0 up")) && ip(QStringLiteral("addr add 10.77.0.1/24 dev lan0"))
        && (!defaultRoute || ip(QStringLiteral("route add default via 10.77.0.2 dev lan0")));
}

void tst_Network::noSignalForTheFirstState()
{
    // Whatever this namespace's state is, finding it is no change.
    Network network;
    QSignalSpy changes(&network, &Network::internetConnectionStateChanged);
    // Long enough for three polls at 300 ms. Nothing is changed here, so this test also runs
    // without a namespace.
    QTest::qWait(1000);
    QCOMPARE(changes.count(), 0);
}

void tst_Network::state_data()
{
    QTest::addColumn<bool>("lan");
    QTest::addColumn<bool>("tun");
    // Run after the interfaces are made, each as arguments of ip.
    QTest::addColumn<QStringList>("commands");
    // The expected flags, where 0 stands for not connected; state() derives the expected return
    // value and isInternetConnected() from them too.
    QTest::addColumn<int>("flags");

    QTest::newRow("only loopback") << false << false << QStringList() << 0;
    QTest::newRow("default route on loopback")
        << false << false << QStringList{QStringLiteral("route add default dev lo")} << 0;
    QTest::newRow("interface up without a default route") << true << false << QStringList() << 0;
    QTest::newRow("IPv4 default route")
        << true << false << QStringList{QStringLiteral("route add default via 10.77.0.2 dev lan0")}
        << INTERNET_CONNECTION_LAN;
    QTest::newRow("IPv6 default route only")
        << true << false << QStringList{QStringLiteral("-6 route add default dev lan0")} << INTERNET_CONNECTION_LAN;
    // Taking the peer down removes the carrier of lan0 but leaves its IPv4 route in the table, so
    // a default route alone must not count as a connection.
    QTest::newRow("default route, cable pulled")
        << true << false
        << QStringList{QStringLiteral("route add default via 10.77.0.2 dev lan0"), QStringLiteral("link set lan0peer down")}
        << 0;
    QTest::newRow("default route on an interface set down")
        << true << false
        << QStringList{QStringLiteral("route add default via 10.77.0.2 dev lan0"), QStringLiteral("link set lan0 down")}
        << 0;
    QTest::newRow("unreachable default route")
        << true << false << QStringList{QStringLiteral("route add unreachable default")} << 0;
    QTest::newRow("point-to-point default route")
        << false << true
        << QStringList{QStringLiteral("link set ppp7 up"), QStringLiteral("addr add 10.88.0.1 peer 10.88.0.2 dev ppp7"),
                       QStringLiteral("route add default dev ppp7")}
        << INTERNET_CONNECTION_MODEM;
    // One default route is IPv4 and the other IPv6, so the flags have to be gathered from both
    // families.
    QTest::newRow("point-to-point and LAN default routes")
        << true << true
        << QStringList{QStringLiteral("link set ppp7 up"), QStringLiteral("route add default dev ppp7"),
                       QStringLiteral("-6 route add default dev lan0")}
        << (INTERNET_CONNECTION_MODEM | INTERNET_CONNECTION_LAN);
}

void tst_Network::state()
{
    REQUIRE_NAMESPACE();
    QFETCH(bool, lan);
    QFETCH(bool, tun);
    QFETCH(QStringList, commands);
    QFETCH(int, flags);

    // No default route yet; the rows that need one add it through their commands.
    if (lan)
        QVERIFY(makeLan(false));
    // Declared outside the if so that the device lives until the test ends; closing it earlier
    // would take ppp7 and its routes away.
    std::unique_ptr<TunDevice> device;
    if (tun) {
        device = std::make_unique<TunDevice>("ppp7");
        if (!device->problem().isEmpty())
            QSKIP(qPrintable(device->problem()));
    }
    for (const QString &command : qAsConst(commands))
        QVERIFY(ip(command));

    // The kernel reports a carrier change a moment after the link changes.
    QTRY_COMPARE_WITH_TIMEOUT(int(connectedState()), flags, 5000);
    // A null flags pointer is allowed, and the return value must then still agree with the flags.
    QCOMPARE(InternetGetConnectedState(nullptr, 0), flags ? TRUE : FALSE);
    Network network;
    QCOMPARE(network.isInternetConnected(), flags != 0);
}

void tst_Network::oneSignalPerChange_data()
{
    QTest::addColumn<QString>("cut");
    QTest::addColumn<QString>("restore");
    QTest::newRow("default route removed and added back")
        << QStringLiteral("route del default") << QStringLiteral("route add default via 10.77.0.2 dev lan0");
    QTest::newRow("cable pulled and plugged again")
        << QStringLiteral("link set lan0peer down") << QStringLiteral("link set lan0peer up");
}

void tst_Network::oneSignalPerChange()
{
    REQUIRE_NAMESPACE();
    QFETCH(QString, cut);
    QFETCH(QString, restore);
    QVERIFY(makeLan(true));

    Network network;
    QSignalSpy changes(&network, &Network::internetConnectionStateChanged);
    // Covers two polls, so the connected state is settled before the cut.
    QTest::qWait(700);
    QCOMPARE(changes.count(), 0);

    QVERIFY(ip(cut));
    QElapsedTimer timer;
    // Started once ip has returned, so the time the command takes is not measured.
    timer.start();
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, 5000);
    const qint64 lostAfter = timer.elapsed();
    QCOMPARE(changes.at(0).at(0).toBool(), false);

    QVERIFY(ip(restore));
    timer.restart();
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 2, 5000);
    const qint64 backAfter = timer.elapsed();
    QCOMPARE(changes.at(1).at(0).toBool(), true);

    // Further polls in the same state must not repeat the signal.
    QTest::qWait(1000);
    QCOMPARE(changes.count(), 2);
    qInfo("signalled %lld ms after the loss and %lld ms after the return", lostAfter, backAfter);
    // Loose bounds: the machine may be busy; the poll itself is every 300 ms.
    QVERIFY(lostAfter < 3000);
    QVERIFY(backAfter < 3000);
}

void tst_Network::unchangedStateSignalsNothing()
{
    REQUIRE_NAMESPACE();
    QVERIFY(makeLan(true));
    Network network;
    QSignalSpy changes(&network, &Network::internetConnectionStateChanged);
    // These commands change the routing table, but lan0 carries a default route throughout, so the
    // connection state stays the same.
    QVERIFY(ip(QStringLiteral("route add 10.66.0.0/16 via 10.77.0.2 dev lan0")));
    QVERIFY(ip(QStringLiteral("-6 route add default dev lan0")));
    QVERIFY(ip(QStringLiteral("route del 10.66.0.0/16")));
    QTest::qWait(1000);
    QCOMPARE(changes.count(), 0);
}

void tst_Network::freshQueryBetweenPolls()
{
    REQUIRE_NAMESPACE();
    QVERIFY(makeLan(true));
    Network network;
    QSignalSpy changes(&network, &Network::internetConnectionStateChanged);
    QVERIFY(network.isInternetConnected());

    // No event is processed here, so no poll runs: only the fresh query sees the change.
    QVERIFY(ip(QStringLiteral("route del default")));
    QVERIFY(!network.isInternetConnected());
    QCOMPARE(changes.count(), 0);
    // The query above must not use up the change: the next poll still has to signal it, once.
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, 5000);
    QCOMPARE(changes.at(0).at(0).toBool(), false);
}

int main(int argc, char **argv)
{
    // Comes before the application object and the tests, so the ip processes started later inherit
    // the namespace. An empty result means that it was entered.
    namespaceProblem = ZPTest::enterOwnNetwork();
    QCoreApplication app(argc, argv);
    if (!namespaceProblem.isEmpty())
        qWarning("%s: the rows that change the network are skipped", qPrintable(namespaceProblem));
    tst_Network test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_network.moc"
