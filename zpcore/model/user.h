#ifndef ZPMODEL_USER_H
#define ZPMODEL_USER_H

#include <zpcore/model/base.h>

#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace ZPModel {

class Generic;

// A platform user as the message server describes it: account, identity and status.
class ZPCORE_EXPORT User : public Base
{
    Q_OBJECT
    Q_PROPERTY(int id READ id WRITE setId)
    Q_PROPERTY(QString email READ email WRITE setEmail)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString password READ password WRITE setPassword)
    Q_PROPERTY(int status READ status WRITE setStatus)
    Q_PROPERTY(QDateTime registerDate READ registerDate WRITE setRegisterDate)
    Q_PROPERTY(QDateTime lastLoginDate READ lastLoginDate WRITE setLastLoginDate)
    Q_PROPERTY(QString userName READ userName WRITE setUserName)
    Q_PROPERTY(QString customerAlias READ customerAlias WRITE setCustomerAlias)
    Q_PROPERTY(QString customerName READ customerName WRITE setCustomerName)
    Q_PROPERTY(QString departmentName READ departmentName WRITE setDepartmentName)
    Q_PROPERTY(int type READ type WRITE setType)

public:
    Q_INVOKABLE explicit User(QObject *parent = nullptr);
    ~User() override;

    int id() const;
    void setId(int id);
    QString email() const;
    void setEmail(QString email);
    QString name() const;
    void setName(QString name);
    QString password() const;
    void setPassword(QString password);
    int status() const;
    void setStatus(int status);
    QDateTime registerDate() const;
    void setRegisterDate(QDateTime registerDate);
    QDateTime lastLoginDate() const;
    void setLastLoginDate(QDateTime lastLoginDate);
    QString userName() const;
    void setUserName(QString userName);
    QString customerAlias() const;
    void setCustomerAlias(QString customerAlias);
    QString customerName() const;
    void setCustomerName(QString customerName);
    QString departmentName() const;
    void setDepartmentName(QString departmentName);
    int type() const;
    void setType(int type);

    // True unless customer alias, user name and password all hold text.
    bool isEmpty() const;
    // The text of the status number; empty for an unknown number.
    QString statusText() const;

    // Read a user record into a new user that the caller owns. The web
    // client's form also takes the password. Entries a record lacks leave
    // their properties as constructed.
    static User *fromGeneric(Generic *generic);
    static User *fromGeneric2(Generic *generic);

private:
    int m_id = 0;
    QString m_email;
    QString m_name;
    QString m_password;
    int m_status = 0;
    QDateTime m_registerDate;
    QDateTime m_lastLoginDate;
    QString m_userName;
    QString m_customerAlias;
    QString m_customerName;
    QString m_departmentName;
    int m_type = 0;
};

} // namespace ZPModel

#endif // ZPMODEL_USER_H
