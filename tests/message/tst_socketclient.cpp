#include <zpcore/core/configure.h>
#include <zpcore/core/commonfunc.h>
#include <zpcore/core/logger.h>
#include <zpcore/message/c2smessage.h>
#include <zpcore/message/codetable.h>
#include <zpcore/message/message.h>
#include <zpcore/message/parameters.h>
#include <zpcore/message/socketclient.h>
#include <zpcore/model/app.h>
#include <zpcore/model/appcategories.h>
#include <zpcore/model/appcategory.h>
#include <zpcore/model/boolean.h>
#include <zpcore/model/integer.h>
#include <zpcore/model/software.h>
#include <zpcore/model/softwarecategories.h>
#include <zpcore/model/softwarecategory.h>
#include <zpcore/model/softwares.h>
#include <zpcore/model/string.h>
#include <zpcore/model/user.h>

#include <messagepeer.h>

#include "../support/heapinuse.h"
#include "../support/logcapture.h"
#include "../support/netnamespace.h"
#include "../support/programfolder.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>

#include <limits>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using ZPCore::Enums;
using ZPModel::Message;
using ZPPeer::Frame;
using ZPPeer::MessagePeer;
using ZPPeer::PeerCatalogue;
using ZPPeer::ReplyRule;

namespace {

const quint16 serverPort = 5386;
const quint16 aliasPort = 13322;
const char customerAlias[] = "demo";
const char userName[] = "alice";
const char password[] = "s3cret-pass";
// The longest frame the client takes, as the README gives it.
const int frameLimit = 64 * 1024 * 1024;

// A delivered message, as the test sees it inside messageReceived.
struct Delivery
{
    int type;
    QString text;
    QPointer<Message> message;
    bool earlierAlive;
};

QString describe(Message *message)
{
    ZPModel::Parameters *p = message->parameters();
    auto text = [p](int i) { return qobject_cast<ZPModel::String *>(p->at(i))->value(); };
    switch (message->s2cType()) {
    case Enums::S2CConnectionInit:
        return QStringLiteral("init %1").arg(qobject_cast<ZPModel::Boolean *>(p->at(0))->value());
    case Enums::S2CUserLogin:
    case Enums::S2CUserValidate: {
        QString s = QStringLiteral("%1 %2").arg(qobject_cast<ZPModel::Boolean *>(p->at(0))->value()).arg(text(1));
        if (auto *user = qobject_cast<ZPModel::User *>(p->at(2)))
            s += QStringLiteral(" %1 %2").arg(user->userName(), text(3));
        return s;
    }
    case Enums::S2CUserProfile: {
        auto *user = qobject_cast<ZPModel::User *>(p->at(0));
        return QStringLiteral("%1 %2 %3 %4").arg(user->id()).arg(user->userName(), user->email(),
                                                 user->registerDate().toUTC().toString(Qt::ISODate));
    }
    case Enums::S2CWsusServer:
        return text(0);
    case Enums::S2CAppCategoryList: {
        QStringList parts;
        for (ZPModel::AppCategory *category : qobject_cast<ZPModel::AppCategories *>(p->at(0))->value()) {
            QStringList apps;
            for (ZPModel::App *app : category->apps())
                apps << app->name();
            parts << category->name() + QLatin1Char(':') + apps.join(QLatin1Char(','));
        }
        return parts.join(QLatin1Char('|'));
    }
    case Enums::S2CSoftwareCategoryList: {
        QStringList parts;
        for (ZPModel::SoftwareCategory *category :
             qobject_cast<ZPModel::SoftwareCategories *>(p->at(0))->value())
            parts << QStringLiteral("%1:%2:%3").arg(category->categoryID()).arg(category->name()).arg(category->count());
        return parts.join(QLatin1Char('|'));
    }
    case Enums::S2CSoftwareList: {
        QStringList parts;
        for (ZPModel::Software *software : qobject_cast<ZPModel::Softwares *>(p->at(0))->value())
            parts << QStringLiteral("%1:%2:%3").arg(software->name(), software->bit()).arg(software->fileSize());
        return parts.join(QLatin1Char('|'));
    }
    case Enums::S2CExchangeBegin: {
        QString s = QLatin1Char('"') + text(0) + QLatin1Char('"');
        if (auto *number = qobject_cast<ZPModel::Integer *>(p->at(1)))
            s += QStringLiteral(" %1").arg(number->value());
        return s;
    }
    }
    return QString();
}

// One client and what it reported.
struct Probe
{
    Probe()
    {
        QObject::connect(&client, &SocketClient::userLoginStateChanged, &client,
                         [this](Enums::UserLoginState state) { states.append(int(state)); });
        QObject::connect(&client, &SocketClient::receiveMessageTimeout, &client,
                         [this](int id) { timeouts.append(id); });
        QObject::connect(&client, &SocketClient::messageReceived, &client, [this](Message *message) {
            const bool earlierAlive = !deliveries.isEmpty() && deliveries.last().message;
            deliveries.append({int(message->s2cType()), describe(message), message, earlierAlive});
        });
    }

    QList<int> types() const
    {
        QList<int> list;
        for (const Delivery &delivery : deliveries)
            list << delivery.type;
        return list;
    }

    bool received(int type) const { return types().contains(type); }

    SocketClient client;
    QList<int> states;
    QList<int> timeouts;
    QList<Delivery> deliveries;
};

ZPModel::Message *withTimeout(ZPModel::Message *message, int timeout)
{
    message->setTimeout(timeout);
    return message;
}

// Whether the connection's segments leave without waiting for
// acknowledgements (TCP_NODELAY on the socket itself).
bool sendsAtOnce(const SocketClient &client)
{
    int value = 0;
    socklen_t size = sizeof value;
    if (getsockopt(int(client.socketDescriptor()), IPPROTO_TCP, TCP_NODELAY, &value, &size) != 0)
        return false;
    return value != 0;
}

Frame frame(qint32 type, const QList<QByteArray> &records = {})
{
    Frame f;
    f.type = type;
    f.records = records;
    return f;
}

} // namespace

class tst_SocketClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void signatures_data();
    void signatures();
    void firstFrameAndTables();
    void heartbeatAfterInitReply();
    void framesLeaveAtOnce();
    void messageIds();
    void login_data();
    void login();
    void repliesInOrder();
    void lateReplyIsDropped();
    void loginWithoutReply();
    void cancelledReply_data();
    void cancelledReply();
    void refusedConnection_data();
    void refusedConnection();
    void splitFrames_data();
    void splitFrames();
    void frameCutByDisconnection_data();
    void frameCutByDisconnection();
    void framesInOneRead();
    void largeRequests_data();
    void largeRequests();
    void unsolicitedFrameIsDropped();
    void invalidFrameLength_data();
    void invalidFrameLength();
    void frameWithoutType_data();
    void frameWithoutType();
    void frameOfATypeAlone();
    void largeFrame();
    void sendWhileNotConnected_data();
    void sendWhileNotConnected();
    void disconnection_data();
    void disconnection();
    void portRule_data();
    void portRule();
    void silentHandshake();
    void recordsOverLimit_data();
    void recordsOverLimit();
    void replyMemory_data();
    void replyMemory();

private:
    QString certificate(const QString &set, const QString &file) const
    {
        return m_certificates.filePath(set + QLatin1Char('/') + file);
    }
    QByteArray pem(const QString &set, const QString &file) const;
    void writeLicense(const QHash<QString, QByteArray> &settings);
    void writeIdentity(const QString &set);
    void useServerIdentity(const QString &set);
    void connectProbe(Probe &probe);
    void connectToPeerProcess(QProcess *server, const QString &rule, const QByteArray &alias, Probe *probe,
                              qint64 *heapBefore);
    void logIn(Probe &probe);

    // Records holding the fragment, at the level when one is given.
    int logged(const QString &fragment, int level = -1) const
    {
        int n = 0;
        for (const LogCapture::Record &record : m_log.records) {
            if ((level < 0 || record.level == level) && record.message.contains(fragment))
                ++n;
        }
        return n;
    }

    QTemporaryDir m_certificates;
    LogCapture m_log;
    MessagePeer m_peer;
};

void tst_SocketClient::initTestCase()
{
    QVERIFY(m_certificates.isValid());
    const QString script = QStringLiteral(ZPCORE_SOURCE_DIR "/scripts/make-certs.sh");
    for (const QString &set : {QStringLiteral("trusted"), QStringLiteral("foreign")}) {
        QProcess maker;
        maker.start(QStringLiteral("bash"), {script, m_certificates.filePath(set), QStringLiteral("zpcore ") + set});
        QVERIFY(maker.waitForFinished(60000));
        QVERIFY2(maker.exitCode() == 0, maker.readAllStandardError().constData());
    }
    m_peer.catalogue().addAccount(QLatin1String(customerAlias), QLatin1String(userName), QLatin1String(password));
    QVERIFY2(m_peer.listen(QHostAddress::LocalHost, serverPort), qPrintable(m_peer.errorString()));
}

void tst_SocketClient::init()
{
    m_peer.reset();
    useServerIdentity(QStringLiteral("trusted"));
    writeIdentity(QStringLiteral("trusted"));
    m_log.records.clear();
}

QByteArray tst_SocketClient::pem(const QString &set, const QString &file) const
{
    QFile f(certificate(set, file));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// The deployment's settings: the license store in the program's folder.
void tst_SocketClient::writeLicense(const QHash<QString, QByteArray> &settings)
{
    ZPCore::Configure license(ZPCore::CommonFunc::currentPath() + QStringLiteral("/license"), nullptr);
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it) {
        if (it.value().isNull())
            license.remove(it.key());
        else
            QVERIFY(license.set(it.key(), QString::fromUtf8(it.value())));
    }
}

void tst_SocketClient::writeIdentity(const QString &set)
{
    writeLicense({{QStringLiteral("message_server_host"), "127.0.0.1"},
                  {QStringLiteral("message_client_certificate"), pem(set, QStringLiteral("client.pem"))},
                  {QStringLiteral("message_client_private_key"), pem(set, QStringLiteral("client.key"))},
                  {QStringLiteral("message_server_ca_certificate"), pem(QStringLiteral("trusted"), QStringLiteral("ca.pem"))},
                  {QStringLiteral("message_server_port_alias"), QByteArray()},
                  {QStringLiteral("customer_alias"), QByteArray()}});
}

void tst_SocketClient::useServerIdentity(const QString &set)
{
    QString error;
    QVERIFY2(m_peer.setIdentity(certificate(set, QStringLiteral("server.pem")),
                                certificate(set, QStringLiteral("server.key")),
                                certificate(QStringLiteral("trusted"), QStringLiteral("ca.pem")), &error),
             qPrintable(error));
}

// Connects and waits for the reply to the first message.
// Starts the peer in a process of its own on the alias port with `rule`,
// connects the probe to it and gives the heap in use then, or -1 when this
// allocator does not show it. What arrives at once waits in the socket's and
// the TLS layer's own buffers, tens of megabytes on a loaded machine: they are
// bounded, so that only the client's copies of a frame are counted.
void tst_SocketClient::connectToPeerProcess(QProcess *server, const QString &rule, const QByteArray &alias,
                                            Probe *probe, qint64 *heapBefore)
{
    server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server->start(QStringLiteral(ZPCORE_MSGPEER),
                  {QStringLiteral("--cert"), certificate(QStringLiteral("trusted"), QStringLiteral("server.pem")),
                   QStringLiteral("--key"), certificate(QStringLiteral("trusted"), QStringLiteral("server.key")),
                   QStringLiteral("--ca"), certificate(QStringLiteral("trusted"), QStringLiteral("ca.pem")),
                   QStringLiteral("--port"), QString::number(aliasPort), QStringLiteral("--rule"), rule});
    QVERIFY(server->waitForReadyRead(30000));
    QVERIFY(server->readAllStandardOutput().contains("listening"));
    writeLicense({{QStringLiteral("message_server_port_alias"), alias}, {QStringLiteral("customer_alias"), alias}});

    connectProbe(*probe);
    QCOMPARE(probe->client.peerPort(), aliasPort);
    probe->client.setReadBufferSize(256 * 1024);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    *heapBefore = heapInUseShowsBlocks() ? heapInUse() : -1;
}

void tst_SocketClient::connectProbe(Probe &probe)
{
    probe.client.connectToServer();
    QTRY_VERIFY(probe.received(Enums::S2CConnectionInit));
    QCOMPARE(probe.deliveries.first().text, QStringLiteral("init 1"));
}

void tst_SocketClient::logIn(Probe &probe)
{
    probe.client.sendMessage(C2SMessage::User::login(QLatin1String(customerAlias), QLatin1String(userName),
                                                     QLatin1String(password)));
    QTRY_VERIFY(probe.client.logged());
}

void tst_SocketClient::signatures_data()
{
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<int>("methodType");
    QTest::newRow("messageReceived") << QByteArray("messageReceived(Message*)") << int(QMetaMethod::Signal);
    QTest::newRow("userLoginStateChanged") << QByteArray("userLoginStateChanged(Enums::UserLoginState)")
                                           << int(QMetaMethod::Signal);
    QTest::newRow("receiveMessageTimeout") << QByteArray("receiveMessageTimeout(int)") << int(QMetaMethod::Signal);
    QTest::newRow("on_socket_connected") << QByteArray("on_socket_connected()") << int(QMetaMethod::Slot);
    QTest::newRow("on_socket_readyRead") << QByteArray("on_socket_readyRead()") << int(QMetaMethod::Slot);
    QTest::newRow("on_socket_disconnected") << QByteArray("on_socket_disconnected()") << int(QMetaMethod::Slot);
    QTest::newRow("on_heartbeatTimer_timeout") << QByteArray("on_heartbeatTimer_timeout()") << int(QMetaMethod::Slot);
    QTest::newRow("on_messageTimeout_timeout")
        << QByteArray("on_messageTimeout_timeout(int,Enums::C2SMessageType)") << int(QMetaMethod::Slot);
}

// Hosts connect by these names; the signals' argument types must be known by
// them, or a string-based connection or a spy cannot carry them.
void tst_SocketClient::signatures()
{
    QFETCH(QByteArray, signature);
    QFETCH(int, methodType);
    SocketClient client;
    const int index = SocketClient::staticMetaObject.indexOfMethod(signature);
    QVERIFY(index >= 0);
    const QMetaMethod method = SocketClient::staticMetaObject.method(index);
    QCOMPARE(int(method.methodType()), methodType);
    for (int i = 0; i < method.parameterCount(); ++i)
        QVERIFY2(method.parameterType(i) != QMetaType::UnknownType, method.parameterTypes().at(i).constData());
}

// The first frame goes through the base table and carries the drawn offset;
// the reply and everything later go through the rotated table. The heartbeat
// starts with the reply to the first message, and again with each later one.
void tst_SocketClient::firstFrameAndTables()
{
    m_peer.setRule(Enums::C2SConnectionInit, ReplyRule().delayedBy(300));

    Probe probe;
    auto *heartbeat = probe.client.findChild<QTimer *>(QStringLiteral("heartbeatTimer"));
    QVERIFY(heartbeat);
    probe.client.connectToServer();
    probe.client.connectToServer();
    QTRY_COMPARE(m_peer.receivedFrames().size(), 1);
    QVERIFY(!heartbeat->isActive());
    QTRY_VERIFY(probe.received(Enums::S2CConnectionInit));
    QCOMPARE(m_peer.connectionCount(), 1);
    QVERIFY(heartbeat->isActive());
    QCOMPARE(heartbeat->interval(), 12000);

    const int offset = m_peer.messageOffset();
    QVERIFY(offset >= 0 && offset <= 255);
    QCOMPARE(logged(QStringLiteral("server is connected { messageOffset: %1 }").arg(offset), Logger::Info), 1);
    const QByteArray base = ZPModel::baseCodeTable();
    const QByteArray rotated = ZPPeer::rotatedTable(base, offset);
    const QByteArray first = m_peer.receivedFrames().first().raw;
    QCOMPARE(first.toHex(), ZPPeer::encodeFrame(frame(3002, {PeerCatalogue::intRecord(offset)}), base).toHex());
    QCOMPARE(m_peer.sentFrames().first().type, 3003);

    probe.client.sendMessage(C2SMessage::Software::categoryList());
    QTRY_VERIFY(probe.received(Enums::S2CSoftwareCategoryList));
    const QByteArray request = m_peer.receivedFrames().at(1).raw;
    QCOMPARE(request.toHex(), ZPPeer::encodeFrame(frame(6005), rotated).toHex());
    if (offset != 0)
        QVERIFY(request != ZPPeer::encodeFrame(frame(6005), base));

    // Again with the same offset, through the rotated table; its reply
    // restarts the heartbeat's period.
    QTest::qWait(400);
    QVERIFY(heartbeat->remainingTime() < 11700);
    probe.client.sendInit();
    QTRY_COMPARE(probe.types().count(Enums::S2CConnectionInit), 2);
    QVERIFY(heartbeat->remainingTime() > 11700);
    QCOMPARE(m_peer.receivedFrames().at(2).raw.toHex(),
             ZPPeer::encodeFrame(frame(3002, {PeerCatalogue::intRecord(offset)}), rotated).toHex());
    QCOMPARE(m_peer.messageOffset(), offset);
    probe.client.sendMessage(C2SMessage::Wsus::getServer());
    QTRY_VERIFY(probe.received(Enums::S2CWsusServer));
}

// One wait of about 13.5 s: the heartbeat goes out 12000 ms after the reply to
// the first message, which the server holds back for 1500 ms.
void tst_SocketClient::heartbeatAfterInitReply()
{
    m_peer.setRule(Enums::C2SConnectionInit, ReplyRule().delayedBy(1500));

    Probe probe;
    probe.client.connectToServer();
    auto heartbeats = [this] {
        QList<qint64> at;
        for (const ZPPeer::ReceivedFrame &f : m_peer.receivedFrames())
            if (f.frame.type == Enums::C2SConnectionHeartbeat)
                at << f.at;
        return at;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!heartbeats().isEmpty(), 16000);
    const qint64 connectedAt = m_peer.receivedFrames().first().at;
    qint64 initReplyAt = -1;
    for (const ZPPeer::SentFrame &sent : m_peer.sentFrames())
        if (sent.type == 3003)
            initReplyAt = sent.at;
    QVERIFY(initReplyAt >= connectedAt + 1500);
    const qint64 heartbeatAt = heartbeats().first();
    QVERIFY2(heartbeatAt - initReplyAt >= 11990 && heartbeatAt - initReplyAt <= 14000,
             qPrintable(QStringLiteral("heartbeat %1 ms after the reply").arg(heartbeatAt - initReplyAt)));
    QVERIFY(heartbeatAt - connectedAt >= 13400);
    QCOMPARE(heartbeats().size(), 1);

    const QByteArray rotated = ZPPeer::rotatedTable(ZPModel::baseCodeTable(), m_peer.messageOffset());
    QCOMPARE(m_peer.receivedFrames().last().raw, ZPPeer::encodeFrame(frame(3001), rotated));
    QCOMPARE(logged(QStringLiteral("send message")), 1);
    QCOMPARE(probe.deliveries.size(), 1);
}

// A large frame written after a small request and its reply must not wait
// for the server's delayed acknowledgement: every connection, the first and
// a new one, leaves segments unbatched.
void tst_SocketClient::framesLeaveAtOnce()
{
    Probe probe;
    connectProbe(probe);
    QVERIFY(sendsAtOnce(probe.client));
    probe.client.disconnectFromHost();
    QTRY_COMPARE(probe.client.state(), QAbstractSocket::UnconnectedState);
    probe.client.connectToServer();
    QTRY_COMPARE(probe.types().count(Enums::S2CConnectionInit), 2);
    QVERIFY(sendsAtOnce(probe.client));
}

// The heartbeat takes no id and writes no record; logout takes one but awaits
// no reply and drops the login state at once.
void tst_SocketClient::messageIds()
{
    Probe probe;
    connectProbe(probe);
    QCOMPARE(probe.client.sendMessage(C2SMessage::Connection::heartbeat()), -1);
    QCOMPARE(probe.client.sendMessage(C2SMessage::User::profile()), 1);
    QCOMPARE(probe.client.sendMessage(C2SMessage::Connection::heartbeat()), -1);
    logIn(probe);
    probe.states.clear();
    QCOMPARE(probe.client.sendMessage(C2SMessage::User::logout()), 3);
    QCOMPARE(probe.states, QList<int>{Enums::UserNotLogged});
    QVERIFY(!probe.client.loggedUser());
    QCOMPARE(probe.client.sendMessage(C2SMessage::Wsus::getServer()), 4);
    QCOMPARE(probe.client.sendMessage(nullptr), -1);
    QTRY_VERIFY(probe.received(Enums::S2CWsusServer));
    QCOMPARE(probe.types(), (QList<int>{3003, 2008, 2016, 4024}));

    QCOMPARE(logged(QStringLiteral("send message { c2sType:  2003 ; messageId: 3 }"), Logger::Info), 1);
    QCOMPARE(logged(QStringLiteral("c2sType:  3001")), 0);
    QTRY_COMPARE(m_peer.receivedFrames().size(), 7);
    QCOMPARE(m_peer.receivedFrames().at(5).frame.type, 2003);
}

void tst_SocketClient::login_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QString>("reply");
    QTest::newRow("accepted") << QString::fromLatin1(password)
                              << QList<int>{Enums::UserLogging, Enums::UserLogged}
                              << QStringLiteral("1 ok alice session-1");
    QTest::newRow("refused") << QStringLiteral("wrong")
                             << QList<int>{Enums::UserLogging, Enums::UserNotLogged}
                             << QStringLiteral("0 invalid customer, user name or password");
}

void tst_SocketClient::login()
{
    QFETCH(QString, password);
    QFETCH(QList<int>, states);
    QFETCH(QString, reply);

    Probe probe;
    connectProbe(probe);
    QList<int> statesAtDelivery;
    connect(&probe.client, &SocketClient::messageReceived, this, [&] { statesAtDelivery = probe.states; });
    probe.client.sendMessage(C2SMessage::User::login(QLatin1String(customerAlias), QLatin1String(userName), password));
    QCOMPARE(probe.states, QList<int>{Enums::UserLogging});
    QVERIFY(probe.client.logging());
    QTRY_COMPARE(probe.deliveries.size(), 2);
    QCOMPARE(probe.deliveries.last().text, reply);
    QCOMPARE(probe.states, states);
    QCOMPARE(statesAtDelivery, states);
    QCOMPARE(int(probe.client.loginState()), states.last());

    ZPModel::User *user = probe.client.loggedUser();
    QCOMPARE(probe.client.logged(), user != nullptr);
    if (states.last() == Enums::UserLogged) {
        QVERIFY(!user->parent());
        QCOMPARE(user->userName(), QString::fromLatin1(userName));
        QCOMPARE(user->departmentName(), QStringLiteral("信息中心"));
        QCOMPARE(user->lastLoginDate(), QDateTime(QDate(2024, 5, 20), QTime(9, 30), Qt::UTC));
        // The copy outlives the delivered message.
        QPointer<ZPModel::User> copy(user);
        QTRY_VERIFY(!probe.deliveries.last().message);
        QVERIFY(copy);
        QCOMPARE(copy->userName(), QString::fromLatin1(userName));
    }
}

// Requests sent together are answered in order, each parsed by its type.
void tst_SocketClient::repliesInOrder()
{
    Probe probe;
    connectProbe(probe);
    logIn(probe);
    probe.client.sendMessage(C2SMessage::User::profile());
    probe.client.sendMessage(C2SMessage::App::list());
    probe.client.sendMessage(C2SMessage::Software::categoryList());
    probe.client.sendMessage(C2SMessage::Software::list());
    probe.client.sendMessage(C2SMessage::Wsus::getServer());
    probe.client.sendMessage(C2SMessage::Exchange::exchangeBegin(QStringLiteral("inventory")));
    probe.client.sendMessage(C2SMessage::Exchange::exchangeBegin(QStringLiteral("backup")));
    probe.client.sendMessage(C2SMessage::User::logout());
    QTRY_COMPARE(probe.deliveries.size(), 9);

    const QStringList expected = {
        QStringLiteral("init 1"),
        QStringLiteral("1 ok alice session-1"),
        QStringLiteral("1 alice alice@demo.example 2023-03-01T08:00:00Z"),
        QStringLiteral("常用应用:记事本,计算器|管理工具:"),
        QStringLiteral("1:常用工具:1|2:办公软件:1|3:影音娱乐:1"),
        QStringLiteral("7-Zip:32:1185968|LibreOffice:64:341622784|VLC media player:64:42932560"),
        QStringLiteral("http://127.0.0.1:8530"),
        QStringLiteral("\"\" 1"),
        QStringLiteral("\"unknown exchange: backup\""),
    };
    QStringList texts;
    for (const Delivery &delivery : qAsConst(probe.deliveries))
        texts << delivery.text;
    QCOMPARE(texts, expected);
    QCOMPARE(probe.types(), (QList<int>{3003, 2016, 2008, 5001, 6005, 6006, 4024, 7001, 7001}));
    QCOMPARE(probe.states.last(), int(Enums::UserNotLogged));
    QCOMPARE(logged(QStringLiteral("analyze s2c message"), Logger::Info), 9);
}

// A reply that comes after its time-out is consumed and dropped, and the next
// reply still reaches the next request.
void tst_SocketClient::lateReplyIsDropped()
{
    m_peer.setRule(Enums::C2SUserProfile, ReplyRule().delayedBy(600));

    Probe probe;
    connectProbe(probe);
    const int profile = probe.client.sendMessage(withTimeout(C2SMessage::User::profile(), 150));
    const int wsus = probe.client.sendMessage(C2SMessage::Wsus::getServer());
    QTRY_COMPARE(probe.timeouts, QList<int>{profile});
    QCOMPARE(logged(QStringLiteral("receive message timeout { messageId:  %1 c2sType: 2005 }").arg(profile),
                         Logger::Debug), 1);
    QVERIFY(!probe.received(Enums::S2CUserProfile));
    QTRY_VERIFY(probe.received(Enums::S2CWsusServer));
    QCOMPARE(probe.types(), (QList<int>{3003, 4024}));
    QCOMPARE(logged(QStringLiteral("cancel message { messageId: %1 }").arg(profile), Logger::Debug), 1);
    QCOMPARE(logged(QStringLiteral("cancel message")), 1);
    QCOMPARE(probe.timeouts, QList<int>{profile});
    Q_UNUSED(wsus)
}

// A login whose reply never comes falls back to "not logged" at its time-out.
void tst_SocketClient::loginWithoutReply()
{
    m_peer.setRule(Enums::C2SUserLogin, ReplyRule().dropping());

    Probe probe;
    connectProbe(probe);
    const int id = probe.client.sendMessage(withTimeout(
        C2SMessage::User::login(QLatin1String(customerAlias), QLatin1String(userName), QLatin1String(password)), 200));
    QCOMPARE(probe.states, QList<int>{Enums::UserLogging});
    QTRY_COMPARE(probe.timeouts, QList<int>{id});
    QCOMPARE(probe.states, (QList<int>{Enums::UserLogging, Enums::UserNotLogged}));
    QVERIFY(!probe.client.logging());
    QCOMPARE(probe.deliveries.size(), 1);
}

void tst_SocketClient::cancelledReply_data()
{
    QTest::addColumn<bool>("loginFirst");
    QTest::addColumn<QList<int>>("states");
    QTest::newRow("profile") << false << QList<int>{};
    QTest::newRow("login") << true << QList<int>{Enums::UserLogging, Enums::UserNotLogged};
}

// A cancelled request's reply is dropped; for a login the state falls back.
void tst_SocketClient::cancelledReply()
{
    QFETCH(bool, loginFirst);
    QFETCH(QList<int>, states);

    Probe probe;
    connectProbe(probe);
    const int id = probe.client.sendMessage(
        loginFirst ? C2SMessage::User::login(QLatin1String(customerAlias), QLatin1String(userName),
                                             QLatin1String(password))
                   : C2SMessage::User::profile());
    probe.client.sendMessage(C2SMessage::Wsus::getServer());
    probe.client.cancelReceiveMessage(id);
    probe.client.cancelReceiveMessage(99);
    QTRY_VERIFY(probe.received(Enums::S2CWsusServer));
    QCOMPARE(probe.types(), (QList<int>{3003, 4024}));
    QCOMPARE(logged(QStringLiteral("cancel message { messageId: %1 }").arg(id), Logger::Debug), 1);
    QCOMPARE(probe.states, states);
    QVERIFY(!probe.client.loggedUser());
    QVERIFY(probe.timeouts.isEmpty());
}

void tst_SocketClient::refusedConnection_data()
{
    QTest::addColumn<QString>("serverSet");
    QTest::addColumn<QString>("clientSet");
    QTest::addColumn<QStringList>("withoutSettings");
    QTest::addColumn<QString>("warning");
    QTest::newRow("server signed by another CA")
        << QStringLiteral("foreign") << QStringLiteral("trusted") << QStringList() << QStringLiteral("TLS verification failed");
    QTest::newRow("no CA certificate: system CAs only")
        << QStringLiteral("trusted") << QStringLiteral("trusted")
        << QStringList{QStringLiteral("message_server_ca_certificate")} << QStringLiteral("no CA certificate configured");
    QTest::newRow("client certificate of another CA")
        << QStringLiteral("trusted") << QStringLiteral("foreign") << QStringList() << QString();
    QTest::newRow("client without identity")
        << QStringLiteral("trusted") << QStringLiteral("trusted")
        << QStringList{QStringLiteral("message_client_certificate"), QStringLiteral("message_client_private_key")}
        << QStringLiteral("no client certificate configured");
    QTest::newRow("unreadable private key")
        << QStringLiteral("trusted") << QStringLiteral("trusted") << QStringList{QStringLiteral("garbage key")}
        << QStringLiteral("client private key is not a readable PEM RSA key");
}

// The handshake fails, the disconnection steps run and no frame reaches the
// server.
void tst_SocketClient::refusedConnection()
{
    QFETCH(QString, serverSet);
    QFETCH(QString, clientSet);
    QFETCH(QStringList, withoutSettings);
    QFETCH(QString, warning);

    useServerIdentity(serverSet);
    writeIdentity(clientSet);
    QHash<QString, QByteArray> changes;
    for (const QString &name : withoutSettings) {
        if (name == QLatin1String("garbage key"))
            changes.insert(QStringLiteral("message_client_private_key"), "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n");
        else
            changes.insert(name, QByteArray());
    }
    writeLicense(changes);

    Probe probe;
    probe.client.connectToServer();
    QTRY_COMPARE(probe.states, QList<int>{Enums::UserNotLogged});
    if (!warning.isEmpty())
        QVERIFY(logged(warning, Logger::Warning) >= 1);
    QCOMPARE(probe.client.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(logged(QStringLiteral("socket is disconnected."), Logger::Info), 1);
    QTest::qWait(100);
    QVERIFY(m_peer.receivedFrames().isEmpty());
    QVERIFY(probe.deliveries.isEmpty());
    QVERIFY(!probe.client.findChild<QTimer *>(QStringLiteral("heartbeatTimer"))->isActive());
}

void tst_SocketClient::splitFrames_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("pieceBytes");
    QTest::addColumn<int>("reply");
    QTest::newRow("length field cut") << int(Enums::C2SWsusGetServer) << 3 << int(Enums::S2CWsusServer);
    QTest::newRow("records cut") << int(Enums::C2SSoftwareList) << 40 << int(Enums::S2CSoftwareList);
}

// A frame that comes in pieces is handled once its last byte is there.
void tst_SocketClient::splitFrames()
{
    QFETCH(int, request);
    QFETCH(int, pieceBytes);
    QFETCH(int, reply);

    m_peer.setRule(request, ReplyRule().splitInto(pieceBytes, 10));

    Probe probe;
    connectProbe(probe);
    auto *message = new Message;
    message->setC2sType(Enums::C2SMessageType(request));
    probe.client.sendMessage(message);
    probe.client.sendMessage(C2SMessage::Software::categoryList());
    QTRY_COMPARE(probe.deliveries.size(), 3);
    QCOMPARE(probe.types(), (QList<int>{3003, reply, 6005}));
    QVERIFY(!probe.deliveries.at(1).text.isEmpty());
    QCOMPARE(logged(QStringLiteral("analyze s2c message"), Logger::Info), 3);

    // The same reply in one piece reads the same.
    m_peer.clearRules();
    auto *again = new Message;
    again->setC2sType(Enums::C2SMessageType(request));
    probe.client.sendMessage(again);
    QTRY_COMPARE(probe.deliveries.size(), 4);
    QCOMPARE(probe.deliveries.at(3).type, reply);
    QCOMPARE(probe.deliveries.at(3).text, probe.deliveries.at(1).text);
}

void tst_SocketClient::frameCutByDisconnection_data()
{
    QTest::addColumn<int>("cut");
    QTest::newRow("in the length field") << 2;
    QTest::newRow("in the body") << 9;
}

// A frame cut short by the end of the connection leaves nothing behind: the
// next connection's frames read from their first byte.
void tst_SocketClient::frameCutByDisconnection()
{
    QFETCH(int, cut);

    m_peer.setRule(Enums::C2SWsusGetServer, ReplyRule().cutAfter(cut));
    Probe probe;
    connectProbe(probe);
    probe.client.sendMessage(C2SMessage::Wsus::getServer());
    QTRY_COMPARE(logged(QStringLiteral("socket is disconnected."), Logger::Info), 1);
    QCOMPARE(probe.types(), QList<int>{Enums::S2CConnectionInit});

    m_peer.clearRules();
    probe.client.connectToServer();
    QTRY_COMPARE(probe.types().count(Enums::S2CConnectionInit), 2);
    probe.client.sendMessage(C2SMessage::Wsus::getServer());
    QTRY_VERIFY(probe.received(Enums::S2CWsusServer));
    QVERIFY(!probe.deliveries.last().text.isEmpty());
}

// Frames written together arrive in one read; each is delivered in order,
// the earlier still alive when the later is delivered.
void tst_SocketClient::framesInOneRead()
{
    m_peer.setRule(Enums::C2SUserProfile, ReplyRule().delayedBy(300));

    Probe probe;
    connectProbe(probe);
    probe.client.sendMessage(C2SMessage::User::profile());
    probe.client.sendMessage(C2SMessage::Wsus::getServer());
    probe.client.sendMessage(C2SMessage::App::list());
    QTRY_COMPARE(probe.deliveries.size(), 4);
    QCOMPARE(probe.types(), (QList<int>{3003, 2008, 4024, 5001}));
    QVERIFY(probe.deliveries.at(2).earlierAlive);
    QVERIFY(probe.deliveries.at(3).earlierAlive);
    QCOMPARE(logged(QStringLiteral("analyze s2c message { s2cType: 2008 ; receivedBytes remain:")), 1);
    QCOMPARE(logged(QStringLiteral("receivedBytes remain: 0 }")), 2);
}

void tst_SocketClient::largeRequests_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("sendWhileWriting");
    for (int size : {256 * 1024 - 40, 256 * 1024 + 1, 3 * 1024 * 1024 + 77}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 characters").arg(size))) << size << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 characters, requests sent from bytesWritten").arg(size)))
            << size << true;
    }
}

// A large request reaches the server whole and in order, however it is passed
// to TLS. Requests sent from a slot while it is being written, one each time
// bytes are written, go out after it in the order they were sent, so that
// each reply still meets its own request.
void tst_SocketClient::largeRequests()
{
    QFETCH(int, size);
    QFETCH(bool, sendWhileWriting);

    Probe probe;
    connectProbe(probe);
    QString text;
    text.reserve(size);
    for (int i = 0; text.size() < size; ++i)
        text += QString::number(i) + QLatin1Char(i % 7 == 0 ? '\n' : ' ');
    text.truncate(size);

    // One request each time the socket reports bytes written, up to six: a
    // frame written whole reports once, a large one once a slice, and so do
    // the requests written after it.
    const bool sliced = size > 256 * 1024;
    const int followers = sendWhileWriting ? (sliced ? 6 : 1) : 0;
    QList<int> followerIds;
    if (sendWhileWriting) {
        connect(&probe.client, &QIODevice::bytesWritten, this, [&] {
            if (followerIds.size() < 6) {
                const QString name = QStringLiteral("after %1").arg(followerIds.size());
                followerIds << probe.client.sendMessage(C2SMessage::Exchange::exchangeBegin(name));
            }
        });
    }
    QCOMPARE(probe.client.sendMessage(C2SMessage::Exchange::exchangeBegin(text)), 1);
    QTRY_COMPARE_WITH_TIMEOUT(probe.deliveries.size(), 2 + followers, 30000);
    QCOMPARE(probe.deliveries.at(1).text, QStringLiteral("\"unknown exchange: %1\"").arg(text));
    QCOMPARE(followerIds, (QList<int>{2, 3, 4, 5, 6, 7}).mid(0, followers));
    for (int i = 0; i < followers; ++i)
        QCOMPARE(probe.deliveries.at(2 + i).text, QStringLiteral("\"unknown exchange: after %1\"").arg(i));
    const QList<ZPPeer::ReceivedFrame> received = m_peer.receivedFrames();
    QCOMPARE(received.size(), 2 + followers);
    for (const ZPPeer::ReceivedFrame &frame : received) {
        QCOMPARE(frame.connection, received.first().connection);
        if (&frame != &received.first())
            QCOMPARE(frame.frame.type, int(Enums::C2SExchangeBegin));
    }
}

// A frame that no request awaits is logged and dropped; the requests after it
// keep their replies.
void tst_SocketClient::unsolicitedFrameIsDropped()
{
    m_peer.setRule(Enums::C2SWsusGetServer, ReplyRule().withExtraFrame());

    Probe probe;
    connectProbe(probe);
    probe.client.sendMessage(C2SMessage::Wsus::getServer());
    QTRY_COMPARE(logged(QStringLiteral("analyze s2c message { s2cType: 2015")), 1);
    probe.client.sendMessage(C2SMessage::Software::categoryList());
    QTRY_COMPARE(probe.deliveries.size(), 3);
    QCOMPARE(probe.types(), (QList<int>{3003, 4024, 6005}));
    QTest::qWait(50);
    QCOMPARE(probe.deliveries.size(), 3);
}

void tst_SocketClient::invalidFrameLength_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("closed");
    QTest::newRow("-1") << -1 << true;
    QTest::newRow("most negative") << std::numeric_limits<int>::min() << true;
    QTest::newRow("largest int") << std::numeric_limits<int>::max() << true;
    QTest::newRow("length plus 4 overflows") << std::numeric_limits<int>::max() - 3 << true;
    QTest::newRow("2 GiB announced") << std::numeric_limits<int>::max() - 1023 << true;
    QTest::newRow("one byte above the limit") << frameLimit + 1 << true;
    QTest::newRow("the limit, longer than sent") << frameLimit << false;
    QTest::newRow("longer than sent") << 100000 << false;
}

// A length that no frame may have closes the connection at once, with the
// disconnection steps; a length longer than what came is waited for.
void tst_SocketClient::invalidFrameLength()
{
    QFETCH(int, length);
    QFETCH(bool, closed);

    m_peer.setRule(Enums::C2SWsusGetServer, ReplyRule().withLengthField(length));

    Probe probe;
    connectProbe(probe);
    probe.client.sendMessage(withTimeout(C2SMessage::Wsus::getServer(), 30000));
    probe.client.sendMessage(C2SMessage::Software::categoryList());
    if (closed) {
        QTRY_COMPARE(probe.states, QList<int>{Enums::UserNotLogged});
        QCOMPARE(logged(QStringLiteral("close connection: invalid frame length { %1 ; limit: %2 }")
                            .arg(length).arg(frameLimit),
                        Logger::Warning), 1);
        QCOMPARE(logged(QStringLiteral("socket is disconnected.")), 1);
        QCOMPARE(probe.client.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(probe.timeouts.isEmpty());
    } else {
        QTRY_COMPARE(m_peer.sentFrames().size(), 3);
        QTest::qWait(200);
        QCOMPARE(probe.client.state(), QAbstractSocket::ConnectedState);
        QVERIFY(probe.states.isEmpty());
    }
    QCOMPARE(probe.deliveries.size(), 1);
    QCOMPARE(logged(QStringLiteral("analyze s2c message")), 1);
}

void tst_SocketClient::frameWithoutType_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("empty") << 0;
    QTest::newRow("one byte") << 1;
    QTest::newRow("three bytes") << 3;
}

// A frame too short to hold a type is no reply: the reply after it still
// answers the first message, and the heartbeat starts.
void tst_SocketClient::frameWithoutType()
{
    QFETCH(int, length);

    m_peer.setRule(Enums::C2SConnectionInit, ReplyRule().afterShortFrame(length));

    Probe probe;
    connectProbe(probe);
    QCOMPARE(probe.types(), QList<int>{Enums::S2CConnectionInit});
    QVERIFY(probe.client.findChild<QTimer *>(QStringLiteral("heartbeatTimer"))->isActive());
    QCOMPARE(logged(QStringLiteral("drop frame without a type { length: %1 }").arg(length), Logger::Warning), 1);
    probe.client.sendMessage(C2SMessage::Wsus::getServer());
    QTRY_COMPARE(probe.types(), (QList<int>{Enums::S2CConnectionInit, Enums::S2CWsusServer}));
    QCOMPARE(probe.client.state(), QAbstractSocket::ConnectedState);
}

// A frame of 4 bytes holds a type and no record: it is a reply like any
// other (the peer's 4 stray bytes read as type 0), so the server's real
// reply behind it finds no request waiting.
void tst_SocketClient::frameOfATypeAlone()
{
    m_peer.setRule(Enums::C2SWsusGetServer, ReplyRule().afterShortFrame(4));

    Probe probe;
    connectProbe(probe);
    probe.client.sendMessage(C2SMessage::Wsus::getServer());
    QTRY_COMPARE(logged(QStringLiteral("analyze s2c message { s2cType: %1").arg(int(Enums::S2CWsusServer))), 1);
    QCOMPARE(probe.types(), (QList<int>{Enums::S2CConnectionInit, 0}));
    QCOMPARE(logged(QStringLiteral("drop frame without a type")), 0);
    QCOMPARE(probe.client.state(), QAbstractSocket::ConnectedState);
}

// A large reply is decoded without a second copy of it, and the client holds
// none of it once the message is gone, although the next frame has begun.
// The server runs in a process of its own, so that only the client's memory
// is counted here.
void tst_SocketClient::largeFrame()
{
    const int padding = 40 * 1024 * 1024;
    ZPPeer::Session session;
    Frame reply = m_peer.catalogue().reply(frame(Enums::C2SWsusGetServer), &session).first();
    reply.records.append(QByteArray(padding, 'p'));
    const int frameSize = ZPPeer::encodeFrame(reply, ZPModel::baseCodeTable()).size();

    // The reply and two bytes of the frame after it, then the rest a while
    // later: the client's buffer is measured while the next frame has begun.
    QProcess server;
    const QString rule = QStringLiteral("%1:pad=%2,extra,split=%3/3000").arg(int(Enums::C2SWsusGetServer))
                             .arg(padding).arg(frameSize + 2);
    Probe probe;
    qint64 before = 0;
    connectToPeerProcess(&server, rule, "large", &probe, &before);
    if (QTest::currentTestFailed())
        return;
    if (before < 0)
        QSKIP("this allocator does not show the heap in use");

    qint64 atDelivery = -1;
    QString text;
    connect(&probe.client, &SocketClient::messageReceived, this, [&](Message *message) {
        atDelivery = heapInUse();
        text = qobject_cast<ZPModel::String *>(message->parameters()->at(0))->value();
    });
    // No time-out: on a loaded machine the frame may take longer than the
    // request's own, and the reply would then be dropped.
    probe.client.sendMessage(withTimeout(C2SMessage::Wsus::getServer(), 0));
    QTRY_VERIFY_WITH_TIMEOUT(atDelivery >= 0, 60000);
    QCOMPARE(text, QStringLiteral("http://127.0.0.1:8530"));

    // What the message held goes with it; the socket's own buffers stay.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(300);
    const qint64 after = heapInUse();
    QVERIFY2(atDelivery - before < frameSize * 7 / 4 && atDelivery - after < frameSize * 3 / 2,
             qPrintable(QStringLiteral("%1 bytes in use, %2 held by the message, for a frame of %3")
                            .arg(atDelivery - before).arg(atDelivery - after).arg(frameSize)));
    QVERIFY2(after - before < frameSize / 2,
             qPrintable(QStringLiteral("%1 bytes still in use after a frame of %2")
                            .arg(after - before).arg(frameSize)));
    QTRY_COMPARE_WITH_TIMEOUT(logged(QStringLiteral("analyze s2c message { s2cType: 2015")), 1, 30000);
    QCOMPARE(probe.types(), (QList<int>{Enums::S2CConnectionInit, Enums::S2CWsusServer}));
    probe.client.abort();
    server.kill();
    server.waitForFinished();
}

void tst_SocketClient::sendWhileNotConnected_data()
{
    QTest::addColumn<bool>("login");
    QTest::addColumn<int>("reply");
    QTest::addColumn<QList<int>>("states");
    QTest::newRow("request") << false << 1 << QList<int>{};
    QTest::newRow("login") << true << 1 << QList<int>{Enums::UserNotLogged};
    QTest::newRow("no reply awaited") << false << 0 << QList<int>{};
}

// Nothing is written, so the request does not wait for a reply: the caller
// hears at once that it timed out, a login never becomes "logging", and the
// replies of the connection that follows answer their own requests.
void tst_SocketClient::sendWhileNotConnected()
{
    QFETCH(bool, login);
    QFETCH(int, reply);
    QFETCH(QList<int>, states);

    Probe probe;
    Message *request = login ? C2SMessage::User::login(QLatin1String(customerAlias), QLatin1String(userName),
                                                       QLatin1String(password))
                             : C2SMessage::User::profile();
    request->setReply(reply);
    QPointer<Message> guard(request);
    QCOMPARE(probe.client.sendMessage(request), 0);
    QVERIFY(!probe.client.logging());
    QVERIFY(probe.states.isEmpty());
    QVERIFY(probe.timeouts.isEmpty());
    QCOMPARE(logged(QStringLiteral("message not sent: not connected { c2sType:  %1 ; messageId: 0 }")
                        .arg(int(request->c2sType())), Logger::Warning), 1);
    QCOMPARE(logged(QStringLiteral("send message")), 0);
    QTRY_VERIFY(guard.isNull());
    QTest::qWait(50);
    QCOMPARE(probe.timeouts, reply ? QList<int>{0} : QList<int>{});
    QCOMPARE(probe.states, states);

    probe.states.clear();
    connectProbe(probe);
    QCOMPARE(logged(QStringLiteral("send message { c2sType:  3002 ; messageId: 1 }")), 1);
    probe.client.sendMessage(withTimeout(C2SMessage::Wsus::getServer(), 2000));
    QTRY_VERIFY(probe.received(Enums::S2CWsusServer));
    QCOMPARE(probe.types(), (QList<int>{Enums::S2CConnectionInit, Enums::S2CWsusServer}));
    QCOMPARE(probe.timeouts, reply ? QList<int>{0} : QList<int>{});
    QVERIFY(probe.states.isEmpty());
}

void tst_SocketClient::disconnection_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("logged in") << true;
    QTest::newRow("not logged in") << false;
}

// The server goes away with requests waiting: state 0, heartbeat stopped, no
// time-out for the waiting requests, and the next connection counts from 0.
void tst_SocketClient::disconnection()
{
    QFETCH(bool, loggedIn);

    m_peer.setRule(Enums::C2SUserProfile, ReplyRule().closing());

    Probe probe;
    connectProbe(probe);
    if (loggedIn)
        logIn(probe);
    probe.states.clear();
    auto *heartbeat = probe.client.findChild<QTimer *>(QStringLiteral("heartbeatTimer"));
    QVERIFY(heartbeat->isActive());
    probe.client.sendMessage(withTimeout(C2SMessage::User::profile(), 200));
    probe.client.sendMessage(withTimeout(C2SMessage::Wsus::getServer(), 200));
    QTRY_COMPARE(probe.states, QList<int>{Enums::UserNotLogged});
    QVERIFY(!heartbeat->isActive());
    QVERIFY(!probe.client.loggedUser());
    QCOMPARE(logged(QStringLiteral("socket is disconnected."), Logger::Info), 1);
    QTest::qWait(400);
    QVERIFY(probe.timeouts.isEmpty());

    m_peer.clearRules();
    m_log.records.clear();
    probe.client.connectToServer();
    QTRY_COMPARE(probe.types().count(Enums::S2CConnectionInit), 2);
    QCOMPARE(logged(QStringLiteral("send message { c2sType:  3002 ; messageId: 0 }")), 1);
    QCOMPARE(probe.client.sendMessage(C2SMessage::Wsus::getServer()), 1);
    QTRY_VERIFY(probe.received(Enums::S2CWsusServer));
}

void tst_SocketClient::portRule_data()
{
    QTest::addColumn<QByteArray>("alias");
    QTest::addColumn<QByteArray>("customer");
    QTest::addColumn<int>("port");
    QTest::newRow("no alias configured") << QByteArray() << QByteArray("north") << int(serverPort);
    QTest::newRow("customer is the alias") << QByteArray("north") << QByteArray("north") << int(aliasPort);
    QTest::newRow("alias differs in case") << QByteArray("North") << QByteArray("north") << int(serverPort);
    QTest::newRow("other customer") << QByteArray("north") << QByteArray("south") << int(serverPort);
}

void tst_SocketClient::portRule()
{
    QFETCH(QByteArray, alias);
    QFETCH(QByteArray, customer);
    QFETCH(int, port);

    MessagePeer second;
    QString error;
    QVERIFY2(second.setIdentity(certificate(QStringLiteral("trusted"), QStringLiteral("server.pem")),
                                certificate(QStringLiteral("trusted"), QStringLiteral("server.key")),
                                certificate(QStringLiteral("trusted"), QStringLiteral("ca.pem")), &error),
             qPrintable(error));
    QVERIFY2(second.listen(QHostAddress::LocalHost, aliasPort), qPrintable(second.errorString()));
    writeLicense({{QStringLiteral("message_server_port_alias"), alias},
                  {QStringLiteral("customer_alias"), customer}});

    Probe probe;
    connectProbe(probe);
    QCOMPARE(probe.client.peerPort(), quint16(port));
    QCOMPARE(logged(QStringLiteral("connect to server { host:  \"127.0.0.1\" : %1 }").arg(port), Logger::Info), 1);
    QCOMPARE(second.receivedFrames().size(), port == aliasPort ? 1 : 0);
}

// A reply whose records would cost far more than its size is refused before
// it is parsed: the connection closes as for a frame that is too long. Each
// nested record counts about 1 KiB, a text 64 bytes and its characters,
// against 16 times the record's size and 32 MiB, so that a reply of modest
// cost is always taken.
void tst_SocketClient::recordsOverLimit_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("textBytes");
    QTest::addColumn<bool>("refused");

    QTest::newRow("a million empty entries") << 1000000 << 0 << true;
    QTest::newRow("400,000 entries of one letter") << 400000 << 1 << true;
    QTest::newRow("4,000 empty entries") << 4000 << 0 << false;
    QTest::newRow("5,000 empty entries") << 5000 << 0 << false;
    QTest::newRow("5,000 entries of 10 bytes") << 5000 << 10 << false;
    QTest::newRow("30,000 entries of 64 bytes") << 30000 << 64 << false;
}

void tst_SocketClient::recordsOverLimit()
{
    QFETCH(int, entries);
    QFETCH(int, textBytes);
    QFETCH(bool, refused);

    m_peer.setRecording(false);
    m_peer.setRule(Enums::C2SSoftwareList, ReplyRule().listOf(entries, textBytes));
    const int length = 4 + 4 + PeerCatalogue::listRecord(entries, textBytes).size();

    Probe probe;
    connectProbe(probe);
    int delivered = -1;
    connect(&probe.client, &SocketClient::messageReceived, this, [&delivered](Message *message) {
        if (auto *list = qobject_cast<ZPModel::Softwares *>(message->parameters()->at(0)))
            delivered = list->value().size();
    });
    probe.client.sendMessage(withTimeout(C2SMessage::Software::list(), 0));
    if (refused) {
        QTRY_COMPARE_WITH_TIMEOUT(probe.states, QList<int>{Enums::UserNotLogged}, 30000);
        QCOMPARE(logged(QStringLiteral("close connection: records over the limit { s2cType: 6006 ; length: %1 }")
                            .arg(length),
                        Logger::Warning), 1);
        QCOMPARE(probe.client.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(probe.types(), QList<int>{Enums::S2CConnectionInit});
        QCOMPARE(delivered, -1);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(delivered, entries, 30000);
        QCOMPARE(probe.client.state(), QAbstractSocket::ConnectedState);
        QVERIFY(probe.states.isEmpty());
    }
    QVERIFY(probe.timeouts.isEmpty());
    m_peer.setRecording(true);
}

// What the host holds for a reply of many records: while it is delivered, no
// more than the limit lets the records cost; once it is gone, no more than
// what a thread keeps for the next reply (a body buffer and a wire message,
// each up to 2 MiB); a refused reply, the frame alone. The server runs in a
// process of its own, so that only the client's memory is counted here.
void tst_SocketClient::replyMemory_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("textBytes");
    QTest::addColumn<bool>("refused");

    QTest::newRow("30,000 entries of 64 bytes") << 30000 << 64 << false;
    QTest::newRow("a million empty entries, refused") << 1000000 << 0 << true;
}

void tst_SocketClient::replyMemory()
{
    QFETCH(int, entries);
    QFETCH(int, textBytes);
    QFETCH(bool, refused);

    const qint64 frameSize = 4 + 4 + 4 + PeerCatalogue::listRecord(entries, textBytes).size();
    QProcess server;
    const QString rule = QStringLiteral("%1:list=%2/%3").arg(int(Enums::C2SSoftwareList)).arg(entries).arg(textBytes);
    Probe probe;
    qint64 before = 0;
    connectToPeerProcess(&server, rule, "records", &probe, &before);
    if (QTest::currentTestFailed())
        return;
    if (before < 0)
        QSKIP("this allocator does not show the heap in use");

    qint64 atDelivery = -1;
    int delivered = -1;
    connect(&probe.client, &SocketClient::messageReceived, this, [&](Message *message) {
        atDelivery = heapInUse();
        if (auto *list = qobject_cast<ZPModel::Softwares *>(message->parameters()->at(0)))
            delivered = list->value().size();
    });
    qint64 atRefusal = -1;
    connect(&probe.client, &SocketClient::userLoginStateChanged, this, [&] { atRefusal = heapInUse(); });
    probe.client.sendMessage(withTimeout(C2SMessage::Software::list(), 0));

    if (refused) {
        QTRY_VERIFY_WITH_TIMEOUT(atRefusal >= 0, 60000);
        QCOMPARE(delivered, -1);
        QVERIFY2(atRefusal - before < 2 * frameSize + (1 << 20),
                 qPrintable(QStringLiteral("%1 bytes in use for a refused frame of %2")
                                .arg(atRefusal - before).arg(frameSize)));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(atDelivery >= 0, 60000);
        QCOMPARE(delivered, entries);
        QVERIFY2(atDelivery - before < 16 * frameSize + (4 << 20),
                 qPrintable(QStringLiteral("%1 bytes in use at delivery, for a frame of %2")
                                .arg(atDelivery - before).arg(frameSize)));
    }
    // The probe's own account of the delivery (every name of the list) goes too.
    probe.deliveries.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(300);
    const qint64 after = heapInUse();
    QVERIFY2(after - before < (5 << 20),
             qPrintable(QStringLiteral("%1 bytes still in use after a frame of %2").arg(after - before).arg(frameSize)));
    probe.client.abort();
    server.kill();
    server.waitForFinished();
}

// A server that takes the connection and never answers the handshake: the
// client gives up after its handshake time-out (shortened here through its
// timer), reports it as a socket error with the disconnection steps, and can
// connect again.
void tst_SocketClient::silentHandshake()
{
    QTcpServer silent;
    QVERIFY2(silent.listen(QHostAddress::LocalHost, aliasPort), qPrintable(silent.errorString()));
    writeLicense({{QStringLiteral("message_server_port_alias"), "silent"},
                  {QStringLiteral("customer_alias"), "silent"}});

    Probe probe;
    QList<QAbstractSocket::SocketError> errors;
    connect(&probe.client, &QAbstractSocket::errorOccurred, this,
            [&errors](QAbstractSocket::SocketError error) { errors.append(error); });
    auto *handshake = probe.client.findChild<QTimer *>(QStringLiteral("handshakeTimer"));
    QVERIFY(handshake);
    QCOMPARE(handshake->interval(), 30000);
    handshake->setInterval(300);

    for (int attempt = 1; attempt <= 2; ++attempt) {
        probe.client.connectToServer();
        QTRY_VERIFY(silent.hasPendingConnections());
        QTRY_COMPARE_WITH_TIMEOUT(probe.states.size(), attempt, 10000);
        QCOMPARE(probe.states.last(), int(Enums::UserNotLogged));
        QCOMPARE(probe.client.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(errors.size(), attempt);
        QCOMPARE(errors.last(), QAbstractSocket::SocketTimeoutError);
        QCOMPARE(logged(QStringLiteral("close connection: TLS handshake not finished { timeout: 300 }"),
                        Logger::Warning), attempt);
        delete silent.nextPendingConnection();
    }
    QVERIFY(probe.deliveries.isEmpty());
    QVERIFY(probe.timeouts.isEmpty());
}

// The license store lies in the program's folder: a temporary one. The
// client's fixed ports are the test's alone in a network namespace of its
// own; where the machine refuses one, the test uses the shared loopback.
int main(int argc, char **argv)
{
    return ZPTest::runInTemporaryProgramFolder(argc, argv, [](int c, char **v) {
        const QString problem = ZPTest::enterOwnNetwork();
        QCoreApplication app(c, v);
        if (!problem.isEmpty())
            qWarning("%s: the servers listen on the shared loopback", qPrintable(problem));
        tst_SocketClient test;
        QTEST_SET_MAIN_SOURCE_PATH
        return QTest::qExec(&test, c, v);
    });
}

#include "tst_socketclient.moc"
