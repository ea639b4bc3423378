/*
 * Keeps settings in database files and gives the program typed access to them. A value travels as
 * text: set turns it into a string, enciphers it and commits it under a scrambled record name, and
 * get reverses this to bytes that the accessors convert to text, numbers or flags. Each static
 * accessor opens its store for that access and closes it on return, so no settings are held in
 * memory between calls. All changes go through writeChange, which commits or rolls back at once
 * and tries again while another handle holds the store.
 */
#include "configure.h"
#include "commonfunc.h"
#include "consts.h"
#include "logger.h"

#include <zpcore/core/storekeys_p.h>
#include <zpcore/model/user.h>

#include "qunqlite_p.h"

#include <QtCore/QDir>

#include <functional>

namespace ZPCore {

namespace {

const char licenseStore[] = "license";
const char configStore[] = "config";

QString storePath(const char *store)
{
    return CommonFunc::currentPath() + QDir::separator() + QLatin1String(store);
}

// The program's folder does not change while it runs; reading it costs a
// system call, which a settings read would pay on every access.
const QString &licensePath()
{
    static const QString path = storePath(licenseStore);
    return path;
}

const QString &configPath()
{
    static const QString path = storePath(configStore);
    return path;
}

const QString &nameKey()
{
    static const QString key = QString::fromLatin1(StoreKeys::nameKey, StoreKeys::nameKeyLength);
    return key;
}

// The same name and key must keep giving the same text, since get, set and remove each compute the
// record name anew to find the record. A changed key would leave the stored settings out of reach.
QString recordName(const QString &name)
{
    return CommonFunc::encryptString(name, nameKey());
}

// A change left for the close would be rolled back there when another
// process holds the file, after it was reported as stored: commit it now.
QUnQLite::ResultCode commitChange(QUnQLite &database, bool changed)
{
    if (changed && database.commit())
        return QUnQLite::Ok;
    // Read before the rollback, which is a database operation of its own and could replace the
    // error that decides on another try.
    const QUnQLite::ResultCode error = database.lastErrorCode();
    database.rollback();
    return error;
}

// Makes one change and commits it. The database waits for a lock another
// handle holds, but answers Busy at once while another writer holds the
// store, since that writer may be waiting for this handle's read to end: the
// access ends with the answer, and the change is tried again. Every wait of
// the change ends at one deadline.
bool writeChange(QUnQLite &database, const QString &path, const QString &name,
                 const std::function<bool()> &change)
{
    QUnQLitePrivate::Call call(database);
    QUnQLite::ResultCode error = commitChange(database, change());
    while (error == QUnQLite::Busy && call.waitWhileBusy())
        error = commitChange(database, change());
    // A change that fails for another reason is not tried again and returns false without a
    // warning.
    if (error == QUnQLite::Busy)
        LOG_WARNING() << "settings store" << path << ": the change of" << name << "failed with error" << int(error);
    return error == QUnQLite::Ok;
}

QVariant read(const QString &store, const char *name)
{
    Configure configure(store);
    return configure.get(QLatin1String(name));
}

// For a missing or undecipherable record get gives null bytes, and only null selects the fallback;
// a value that is empty but not null is returned as it is.
QString readText(const QString &store, const char *name, const QString &fallback = QString())
{
    const QVariant value = read(store, name);
    return value.isNull() ? fallback : value.toString();
}

void write(const char *name, const QVariant &value)
{
    Configure configure(configPath());
    configure.set(QLatin1String(name), value);
}

} // namespace

Configure::Configure(QString path, QObject *parent)
    : QObject(parent)
    , m_path(path)
{
    m_database.open(path, QUnQLite::Create);
    m_crypt.setKey(StoreKeys::valueKey);
}

Configure::~Configure()
{
    m_database.close();
}

QVariant Configure::get(const QString &name)
{
    const QByteArray raw = m_database.fetch(recordName(name));
    if (raw.isNull())
        return QVariant(QByteArray());
    // The stored text up to its first zero byte, as Base64. Decoding it as
    // UTF-8 first would change nothing the Base64 decoder reads.
    const int end = raw.indexOf('\0');
    // The position is -1 when there is no zero byte, and then all the bytes are decoded; with a
    // zero byte at index 4, only the first four are.
    return QVariant(m_crypt.decryptToByteArray(QByteArray::fromBase64(end < 0 ? raw : raw.left(end))));
}

bool Configure::set(const QString &name, const QVariant &value)
{
    const QString record = recordName(name);
    // The value is flattened to its string form, so the number 5 is stored as "5" and false as
    // "false"; toInt and toBool in the getters read these forms back. It is enciphered once,
    // before the tries, so each try stores the same text.
    const QString cyphertext = m_crypt.encryptToString(value.toString());
    return writeChange(m_database, m_path, name, [&] { return m_database.store(record, cyphertext); });
}

bool Configure::remove(const QString &name)
{
    const QString record = recordName(name);
    return writeChange(m_database, m_path, name, [&] { return m_database.remove(record); });
}

bool Configure::remove(const QList<QString> &names)
{
    const QUnQLitePrivate::Call call(m_database);
    bool removed = true;
    // The removal stands before && so that an earlier failure does not keep later names from being
    // deleted: if the second of three fails, the third is still tried and the result is false.
    for (const QString &name : names)
        removed = remove(name) && removed;
    return removed;
}

QString Configure::getContentSiteUrl()
{
    return readText(licensePath(), "content_site_url", Consts::contentSiteUrl);
}

// The built-in default contains %1 place markers, which are returned unfilled; the same holds for
// getUserSiteUrl.
QString Configure::getMainSiteUrl()
{
    return readText(licensePath(), "main_site_url", Consts::mainSiteUrl);
}

QString Configure::getMessageServerHost()
{
    return readText(licensePath(), "message_server_host", Consts::messageServerHost);
}

QString Configure::getRemoteUrl()
{
    return readText(licensePath(), "remote_url", Consts::remoteUrl);
}

QString Configure::getUserSiteUrl()
{
    return readText(licensePath(), "user_site_url", Consts::userSiteUrl);
}

QString Configure::getCustomerAliasFromLicense()
{
    return readText(licensePath(), "customer_alias");
}

QString Configure::getProgramNameFromLicense()
{
    return readText(licensePath(), "program_name");
}

QString Configure::getCustomerLogosFromLicense()
{
    return readText(licensePath(), "customer_logos");
}

int Configure::getCustomerFixedFromLicense()
{
    return read(licensePath(), "customer_fixed").toInt();
}

// Only a positive number counts: "1" gives true, while "0", "true" and a missing record give
// false, since toInt makes 0 of text that is no number.
bool Configure::isWebClient()
{
    return read(licensePath(), "iswebclient").toInt() > 0;
}

QByteArray Configure::getMessageClientCertificate()
{
    return read(licensePath(), "message_client_certificate").toByteArray();
}

QByteArray Configure::getMessageClientPrivateKey()
{
    return read(licensePath(), "message_client_private_key").toByteArray();
}

QByteArray Configure::getMessageServerCaCertificate()
{
    return read(licensePath(), "message_server_ca_certificate").toByteArray();
}

QString Configure::getMessageServerPortAlias()
{
    return readText(licensePath(), "message_server_port_alias");
}

// Uses the same record name as getCustomerAliasFromLicense but in the other store: this is the
// alias that saveUser remembers.
QString Configure::getCustomerAlias()
{
    return readText(configPath(), "customer_alias");
}

QString Configure::getUserNameFromConfig()
{
    return readText(configPath(), "username");
}

QString Configure::getDriverBackupPath()
{
    return readText(configPath(), "driverbackuppath");
}

void Configure::setDriverBackupPath(const QString &path)
{
    write("driverbackuppath", path);
}

// A missing record and a stored 0 both read as 0.
int Configure::getDepartmentId()
{
    return read(configPath(), "departmentid").toInt();
}

void Configure::setDepartmentId(int id)
{
    write("departmentid", id);
}

int Configure::getStructType()
{
    return read(configPath(), "structtype").toInt();
}

void Configure::setStructType(int type)
{
    write("structtype", type);
}

// False until it is set: the null bytes of a missing record convert to false, as does the stored
// text "false".
bool Configure::getTutorials()
{
    return read(configPath(), "tutorials").toBool();
}

void Configure::setTutorials(bool shown)
{
    write("tutorials", shown);
}

// The result is never null; a missing record passes an empty text to its field. One open store
// serves all four reads, and the call object is declared after it so that it ends before the store
// closes.
ZPModel::User *Configure::getUser()
{
    Configure configure(configPath());
    const QUnQLitePrivate::Call call(configure.m_database);
    auto *user = new ZPModel::User;
    user->setCustomerName(configure.get(QStringLiteral("customer_name")).toString());
    user->setCustomerAlias(configure.get(QStringLiteral("customer_alias")).toString());
    user->setUserName(configure.get(QStringLiteral("username")).toString());
    user->setPassword(configure.get(QStringLiteral("userpwd")).toString());
    return user;
}

// The record names must stay the same as in getUser and removeUser. Each set commits on its own,
// and a null user changes nothing.
void Configure::saveUser(ZPModel::User *user)
{
    if (!user)
        return;
    Configure configure(configPath());
    const QUnQLitePrivate::Call call(configure.m_database);
    configure.set(QStringLiteral("customer_name"), user->customerName());
    configure.set(QStringLiteral("customer_alias"), user->customerAlias());
    configure.set(QStringLiteral("username"), user->userName());
    configure.set(QStringLiteral("userpwd"), user->password());
}

// Two of these records also feed getCustomerAlias and getUserNameFromConfig, which are empty once
// they are gone. Other settings in the store stay.
void Configure::removeUser()
{
    Configure configure(configPath());
    configure.remove(QList<QString>{QStringLiteral("customer_name"), QStringLiteral("customer_alias"),
                                    QStringLiteral("username"), QStringLiteral("userpwd")});
}

} // namespace ZPCore
