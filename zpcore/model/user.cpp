/*
 * Builds a user from a generic record by position and stores its values. Both public readers go
 * through readUserRecord and differ in their log text and in that fromGeneric2 also reads a
 * password. Entries a record lacks leave the user's values as constructed, so short records are
 * accepted. The record is only read, and the new user is handed to the caller.
 */
#include "user.h"
#include "generic.h"
#include "recordreader_p.h"

#include <zpcore/core/commonfunc.h>
#include <zpcore/core/logger.h>

#include <QtCore/QMap>

namespace ZPModel {

namespace {

// Maps status numbers to display texts; statusText looks them up here.
const QMap<int, QString> statusTexts = {
    {1, QStringLiteral("正常")},
    {2, QStringLiteral("锁定")},
    {3, QStringLiteral("待审核")},
};

// Shared by the reader and carriesUserType, so that the log and the value read agree on the same
// position.
const int typePosition = 2;

// Reads what both record forms share: the numbers, the five texts and the dates.
User *readUserRecord(const Generic &record)
{
    // Created without passing a parent, so the caller has to take charge of it.
    auto *user = new User;
    const QList<int> numbers = record.i32();
    readEntry(numbers, 0, user, &User::setId);
    readEntry(numbers, 1, user, &User::setStatus);
    readEntry(numbers, typePosition, user, &User::setType);

    const QStringList texts = record.s();
    readEntry(texts, 0, user, &User::setName);
    readEntry(texts, 1, user, &User::setUserName);
    readEntry(texts, 2, user, &User::setEmail);
    readEntry(texts, 3, user, &User::setDepartmentName);
    readEntry(texts, 4, user, &User::setCustomerName);

    const QList<qint64> dates = record.i64();
    // Dates need a conversion first, so readEntry cannot be used and the size is checked by hand.
    // The cast to quint64 keeps all 64 bits, even of a negative number.
    if (dates.size() > 0)
        user->setRegisterDate(ZPCore::CommonFunc::fromBinaryDatetime(quint64(dates.at(0))));
    if (dates.size() > 1)
        user->setLastLoginDate(ZPCore::CommonFunc::fromBinaryDatetime(quint64(dates.at(1))));
    return user;
}

// Three numbers or more mean a type was sent: {5, 1} has none, {5, 1, 2} has type 2.
bool carriesUserType(const Generic &record)
{
    return record.i32().size() > typePosition;
}

} // namespace

User::User(QObject *parent)
    : Base(parent)
{
}

User::~User() = default;

int User::id() const { return m_id; }
void User::setId(int id) { m_id = id; }
QString User::email() const { return m_email; }
void User::setEmail(QString email) { m_email = std::move(email); }
QString User::name() const { return m_name; }
void User::setName(QString name) { m_name = std::move(name); }
QString User::password() const { return m_password; }
void User::setPassword(QString password) { m_password = std::move(password); }
int User::status() const { return m_status; }
void User::setStatus(int status) { m_status = status; }
QDateTime User::registerDate() const { return m_registerDate; }
void User::setRegisterDate(QDateTime registerDate) { m_registerDate = std::move(registerDate); }
QDateTime User::lastLoginDate() const { return m_lastLoginDate; }
void User::setLastLoginDate(QDateTime lastLoginDate) { m_lastLoginDate = std::move(lastLoginDate); }
QString User::userName() const { return m_userName; }
void User::setUserName(QString userName) { m_userName = std::move(userName); }
QString User::customerAlias() const { return m_customerAlias; }
void User::setCustomerAlias(QString customerAlias) { m_customerAlias = std::move(customerAlias); }
QString User::customerName() const { return m_customerName; }
void User::setCustomerName(QString customerName) { m_customerName = std::move(customerName); }
QString User::departmentName() const { return m_departmentName; }
void User::setDepartmentName(QString departmentName) { m_departmentName = std::move(departmentName); }
int User::type() const { return m_type; }
void User::setType(int type) { m_type = type; }

// True as soon as one of the three login values is missing, not only when all are. Neither reader
// sets customerAlias, so it has to come from elsewhere.
bool User::isEmpty() const
{
    return m_customerAlias.isEmpty() || m_userName.isEmpty() || m_password.isEmpty();
}

QString User::statusText() const
{
    // A status without an entry in the map, such as 0 or 4, gives a null string.
    return statusTexts.value(m_status);
}

User *User::fromGeneric(Generic *generic)
{
    // Stands in for a null argument, so that it reads as a record without entries. It must be
    // declared before the reference and live as long, since record may refer to it.
    const Generic none;
    const Generic &record = generic ? *generic : none;
    User *user = readUserRecord(record);
    // Affects the log only; the type was already read, if present, by readUserRecord.
    if (carriesUserType(record))
        LOG_INFO() << "s2c get generic user type";
    else
        LOG_INFO() << "s2c not get generic user type";
    return user;
}

// Reads the longer form, whose sixth text is the password.
User *User::fromGeneric2(Generic *generic)
{
    const Generic none;
    const Generic &record = generic ? *generic : none;
    User *user = readUserRecord(record);
    if (carriesUserType(record))
        LOG_INFO() << "s2c get generic2 user type";
    else
        LOG_INFO() << "s2c not get generic2 user type";
    // With five texts or fewer the password stays as constructed.
    readEntry(record.s(), 5, user, &User::setPassword);
    return user;
}

} // namespace ZPModel
