/*
 * Turns a request frame into its reply, using accounts held in memory and fixed sample data. The
 * central method picks a branch by request type, fills a frame with serialized protobuf records
 * and returns it in a list, which is empty when the type gets no answer. Logins look up the
 * account by the request's first three records and note its index in the caller's session, from
 * which later profile requests are answered. Answering changes the session but never the
 * catalogue, so one catalogue can serve many connections, each with its own session.
 */
#include "peercatalogue.h"

#include <zpcore/model/pbmessage.h>

#include <QtCore/QDateTime>

#include <string>

namespace ZPPeer {

namespace {

// Request and reply types of the protocol.
enum : qint32 {
    UserLogout = 2003,
    UserProfile = 2005,
    UserClientInfo = 2010,
    UserValidate = 2011,
    UserLogin = 2012,
    UserValidateEx = 2013,
    UserLoginEx = 2014,
    UserValidateByToken = 2018,
    UserVirtualLogin = 2019,
    ConnectionHeartbeat = 3001,
    ConnectionInit = 3002,
    WsusGetServer = 4027,
    AppList = 5001,
    SoftwareCategoryList = 6005,
    SoftwareList = 6006,
    ExchangeBegin = 7001,

    // Replies have numbers of their own, which may equal a request's: 5001 is used both ways,
    // while a login, 2012, is answered with 2016. A number therefore means something only together
    // with its direction.
    ReplyUserProfile = 2008,
    ReplyUserValidate = 2015,
    ReplyUserLogin = 2016,
    ReplyConnectionInit = 3003,
    ReplyWsusServer = 4024,
    ReplyAppCategoryList = 5001,
    ReplySoftwareCategoryList = 6005,
    ReplySoftwareList = 6006,
    ReplyExchangeBegin = 7001
};

const char wsusServer[] = "http://127.0.0.1:8530";

std::string utf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // The length is passed along, so a text with a zero character inside isn't cut there.
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QByteArray serialize(const google::protobuf::Message &message)
{
    // ByteSizeLong does more than size the buffer: it stores the sizes that the next call relies
    // on, so it has to run first. The buffer can stay uninitialized because the message fills
    // exactly that many bytes.
    QByteArray bytes(int(message.ByteSizeLong()), Qt::Uninitialized);
    message.SerializeWithCachedSizesToArray(reinterpret_cast<quint8 *>(bytes.data()));
    return bytes;
}

// 100 ns ticks since 0001-01-01 UTC.
qint64 ticks(const QDateTime &dateTime)
{
    // A millisecond has 10000 ticks, and the constant is the tick count at 1970-01-01. One second
    // after that, 1000 ms, gives 621355968010000000.
    return dateTime.toMSecsSinceEpoch() * 10000 + 621355968000000000LL;
}

// Texts in a generic record are told apart by position alone, so the order of the arguments is
// part of the format.
void addTexts(___generic *record, std::initializer_list<QString> texts)
{
    for (const QString &text : texts)
        record->add_s(utf8(text));
}

// One row of the sample software list. Its texts are UTF-8 literals and are converted when the
// reply is built.
struct SoftwareEntry
{
    qint32 id;
    // Refers to an id in softwareCategories.
    qint32 category;
    qint32 bitCode; // 1: 32-bit, else 64-bit
    const char *name;
    const char *productCode;
    const char *description;
    const char *version;
    const char *feature;
    const char *fileUrl;
    const char *website;
    qint64 fileSize;
};

const SoftwareEntry softwareEntries[] = {
    {101, 1, 1, "7-Zip", "{23170F69-40C1-2701-1900-000001000000}", "文件压缩与解压", "19.00",
     "高压缩率", "http://127.0.0.1/files/7z1900.exe", "https://www.7-zip.org", 1185968},
    {102, 2, 2, "LibreOffice", "{A1B2C3D4-0000-4000-8000-00000000F102}", "办公套件", "7.5.3",
     "文档、表格、演示", "http://127.0.0.1/files/LibreOffice_7.5.3_x64.msi",
     "https://www.libreoffice.org", 341622784},
    {103, 3, 2, "VLC media player", "{A1B2C3D4-0000-4000-8000-00000000F103}", "媒体播放器",
     "3.0.18", "支持常见格式", "http://127.0.0.1/files/vlc-3.0.18-win64.exe",
     "https://www.videolan.org", 42932560},
};

struct CategoryEntry
{
    qint32 id;
    // Written by hand, not computed from the software rows.
    qint32 count;
    const char *name;
};

// Ids and counts have to agree with softwareEntries, which has one row in each of these
// categories; a row added there needs its count raised here.
const CategoryEntry softwareCategories[] = {
    {1, 1, "常用工具"},
    {2, 1, "办公软件"},
    {3, 1, "影音娱乐"},
};

} // namespace

void PeerCatalogue::addAccount(const QString &customerAlias, const QString &userName,
                               const QString &password)
{
    // Appended without a check for duplicates. Sessions store positions in this list, so appending
    // keeps them valid, while removing or reordering would not.
    m_accounts.append({customerAlias, userName, password});
}

// Builds a list of any size for testing: 2 entries of 3 bytes give two records that each hold
// "ttt". With 0 bytes the entries exist but hold no text, and with no entries the list is empty.
QByteArray PeerCatalogue::listRecord(int entries, int textBytes)
{
    ___genericlist list;
    // A negative size would become a huge number as size_t, so it is raised to 0 first.
    const std::string text(size_t(qMax(textBytes, 0)), 't');
    for (int i = 0; i < entries; ++i) {
        ___generic *entry = list.add_entry();
        if (textBytes > 0)
            entry->add_s(text);
    }
    return serialize(list);
}

QByteArray PeerCatalogue::boolRecord(bool value)
{
    ___bool record;
    record.set_value(value);
    return serialize(record);
}

QByteArray PeerCatalogue::intRecord(qint32 value)
{
    ___int32 record;
    record.set_value(value);
    return serialize(record);
}

QByteArray PeerCatalogue::textRecord(const QString &value)
{
    ___string record;
    record.set_value(utf8(value));
    return serialize(record);
}

QString PeerCatalogue::readText(const QList<QByteArray> &records, int index)
{
    ___string record;
    // value() returns an empty array for an index past the end, so a request with too few records
    // is read without leaving the list.
    const QByteArray bytes = records.value(index);
    if (!record.ParseFromArray(bytes.constData(), bytes.size()))
        return QString();
    return QString::fromStdString(record.value());
}

// Returns 0 when the record can't be parsed, which callers can't tell from a 0 that was sent.
qint32 PeerCatalogue::readInt(const QList<QByteArray> &records, int index)
{
    ___int32 record;
    const QByteArray bytes = records.value(index);
    if (!record.ParseFromArray(bytes.constData(), bytes.size()))
        return 0;
    return record.value();
}

// Expects alias, user name and password as records 0 to 2 and compares them exactly, including
// case. Returns the position of the first match, or -1.
int PeerCatalogue::findAccount(const QList<QByteArray> &records) const
{
    const QString alias = readText(records, 0);
    const QString user = readText(records, 1);
    const QString password = readText(records, 2);
    for (int i = 0; i < m_accounts.size(); ++i) {
        const Account &account = m_accounts.at(i);
        if (account.customerAlias == alias && account.userName == user
            && account.password == password)
            return i;
    }
    return -1;
}

// Needs a valid index; both callers make sure it isn't negative before they ask.
QByteArray PeerCatalogue::userRecord(int index) const
{
    const Account &account = m_accounts.at(index);
    ___generic record;
    // Ids start at 1, so the first account, at index 0, has id 1.
    record.add_i32(index + 1);  // id
    record.add_i32(1);          // status: normal
    record.add_i32(1);          // user type
    addTexts(&record, {account.userName + QStringLiteral(" (") + account.customerAlias
                           + QLatin1Char(')'),
                       account.userName,
                       account.userName + QLatin1Char('@') + account.customerAlias
                           + QStringLiteral(".example"),
                       QStringLiteral("信息中心"),
                       account.customerAlias + QStringLiteral(" 公司")});
    // Fixed times, so the same account gives the same bytes on every run.
    record.add_i64(ticks(QDateTime(QDate(2023, 3, 1), QTime(8, 0), Qt::UTC)));
    record.add_i64(ticks(QDateTime(QDate(2024, 5, 20), QTime(9, 30), Qt::UTC)));
    return serialize(record);
}

Frame PeerCatalogue::loginReply(qint32 type, const QList<QByteArray> &records,
                                Session *session) const
{
    Frame frame;
    const int index = findAccount(records);
    // The same check serves two kinds of request: a login changes the session and returns the
    // user, a validation just says whether the account matches.
    const bool login = type == UserLogin || type == UserLoginEx || type == UserVirtualLogin;
    frame.type = login ? ReplyUserLogin : ReplyUserValidate;
    frame.records << boolRecord(index >= 0);
    // A failure has two records, the flag and the reason. The session isn't touched, so a user who
    // logged in earlier stays logged in.
    if (index < 0) {
        frame.records << textRecord(QStringLiteral("invalid customer, user name or password"));
        return frame;
    }
    frame.records << textRecord(QStringLiteral("ok"));
    if (login) {
        session->userIndex = index;
        // The session text comes from the account, not from the connection: the first account gets
        // "session-1" on each login.
        frame.records << userRecord(index)
                      << textRecord(QStringLiteral("session-%1").arg(index + 1));
    }
    return frame;
}

QList<Frame> PeerCatalogue::reply(const Frame &request, Session *session) const
{
    Frame frame;
    switch (request.type) {
    case ConnectionInit:
        frame.type = ReplyConnectionInit;
        frame.records << boolRecord(true);
        break;
    case UserLogin:
    case UserLoginEx:
    case UserVirtualLogin:
    case UserValidate:
    case UserValidateEx:
        frame = loginReply(request.type, request.records, session);
        break;
    // No tokens are kept here, so the answer is a refusal without looking at the records.
    case UserValidateByToken:
        frame.type = ReplyUserValidate;
        frame.records << boolRecord(false) << textRecord(QStringLiteral("unknown token"));
        break;
    case UserProfile:
        frame.type = ReplyUserProfile;
        // Before a login the client gets an empty record instead of silence, so it isn't left
        // waiting for a reply.
        frame.records << (session->userIndex >= 0 ? userRecord(session->userIndex)
                                                  : serialize(___generic()));
        break;
    case WsusGetServer:
        frame.type = ReplyWsusServer;
        frame.records << textRecord(QString::fromLatin1(wsusServer));
        break;
    case AppList: {
        ___genericlist list;
        // Entries returned by add_entry and add_gl belong to the list they were added to, so
        // nothing is freed here.
        ___generic *tools = list.add_entry();
        tools->add_i32(1);
        addTexts(tools, {QStringLiteral("常用应用")});
        // The applications sit in a list nested inside their category's entry, so one record
        // carries the whole tree.
        ___genericlist *apps = tools->add_gl();
        const struct { qint32 id; const char *name; const char *description; const char *color;
                       const char *params; } entries[] = {
            {11, "记事本", "编辑文本", "#007aa8", "notepad.exe"},
            {12, "计算器", "计算", "#e06c00", "calc.exe"},
        };
        for (const auto &entry : entries) {
            ___generic *app = apps->add_entry();
            app->add_i32(entry.id);
            app->add_i32(1);
            addTexts(app, {QString::fromUtf8(entry.name), QString::fromUtf8(entry.description),
                           QString::fromUtf8(entry.color), QString::fromUtf8(entry.params)});
        }
        ___generic *empty = list.add_entry();
        empty->add_i32(2);
        addTexts(empty, {QStringLiteral("管理工具")});
        // Adds a list without entries, which gives the empty category the same shape as the filled
        // one.
        empty->add_gl();
        frame.type = ReplyAppCategoryList;
        frame.records << serialize(list);
        break;
    }
    case SoftwareCategoryList: {
        ___genericlist list;
        for (const CategoryEntry &entry : softwareCategories) {
            ___generic *category = list.add_entry();
            category->add_i32(entry.id);
            category->add_i32(entry.count);
            addTexts(category, {QString::fromUtf8(entry.name)});
        }
        frame.type = ReplySoftwareCategoryList;
        frame.records << serialize(list);
        break;
    }
    case SoftwareList: {
        ___genericlist list;
        for (const SoftwareEntry &entry : softwareEntries) {
            ___generic *software = list.add_entry();
            // The numbers are positional as well: id, category and bit code among the 32-bit
            // values, then date and size among the 64-bit ones.
            software->add_i32(entry.id);
            software->add_i32(entry.category);
            software->add_i32(entry.bitCode);
            addTexts(software, {QString::fromUtf8(entry.name), QString::fromUtf8(entry.productCode),
                                QString::fromUtf8(entry.description),
                                QString::fromUtf8(entry.version), QString::fromUtf8(entry.feature),
                                QString::fromUtf8(entry.fileUrl), QString::fromUtf8(entry.website)});
            software->add_i64(ticks(QDateTime(QDate(2024, 1, 15), QTime(0, 0), Qt::UTC)));
            software->add_i64(entry.fileSize);
        }
        frame.type = ReplySoftwareList;
        frame.records << serialize(list);
        break;
    }
    case ExchangeBegin: {
        // An exchange is named by its first record; a known one is granted a
        // session number, an unknown one gets the reason in the text.
        ___string name;
        // Without a first record the name stays empty and falls into the unknown branch.
        const QByteArray record = request.records.value(0);
        name.ParseFromArray(record.constData(), record.size());
        frame.type = ReplyExchangeBegin;
        if (name.value() == "inventory" || name.value() == "report") {
            // An empty text means there is no objection. The counter is raised before use, so a
            // session's first exchange is number 1 and the next 2; unknown names use up no number.
            frame.records << textRecord(QString()) << intRecord(++session->exchanges);
        } else {
            ___string reason;
            // 18 is the length of the fixed text "unknown exchange: ", so the string is allocated
            // once. Building it inside the record spares a second copy of a name that may be long.
            reason.mutable_value()->reserve(name.value().size() + 18);
            reason.mutable_value()->append("unknown exchange: ").append(name.value());
            frame.records << serialize(reason);
        }
        break;
    }
    case UserLogout:
        // Clears the user but not the exchange counter, so numbering goes on after a new login.
        session->userIndex = -1;
        return {};
    case UserClientInfo:
    case ConnectionHeartbeat:
    // Unknown types are met with silence, just like heartbeats, and the connection stays open.
    default:
        return {};
    }
    return {frame};
}

} // namespace ZPPeer
