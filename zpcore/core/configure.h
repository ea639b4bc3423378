#ifndef ZPCORE_CONFIGURE_H
#define ZPCORE_CONFIGURE_H

#include <zpcore/zpcore_global.h>
#include <zpcore/core/qunqlite.h>
#include <zpcore/core/simplecrypt.h>

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace ZPModel {
class User;
}

namespace ZPCore {

// One settings store: a database file whose record names are scrambled
// setting names and whose values are enciphered texts. The static accessors
// open the program folder's "license" (the deployment's settings, read only)
// or "config" (the user's settings) for one access each.
class ZPCORE_EXPORT Configure : public QObject
{
    Q_OBJECT

public:
    // Opens the store at path, creating an empty one when it is missing. A
    // store that cannot be opened fails every later access.
    explicit Configure(QString path, QObject *parent = nullptr);
    ~Configure() override;

    // The stored text's UTF-8 bytes; null when the record is missing or
    // cannot be deciphered.
    QVariant get(const QString &name);
    // Stores value.toString(); true once it is written to the file. A store
    // that another handle holds is waited for, up to five seconds in all; a
    // write that times out is logged.
    bool set(const QString &name, const QVariant &value);
    // True when the record existed and is deleted from the file.
    bool remove(const QString &name);
    // Deletes each in turn; true when every deletion succeeded.
    bool remove(const QList<QString> &names);

    static QString getContentSiteUrl();
    static QString getMainSiteUrl();
    static QString getMessageServerHost();
    static QString getRemoteUrl();
    static QString getUserSiteUrl();
    static QString getCustomerAliasFromLicense();
    static QString getProgramNameFromLicense();
    // The deployment's own header logos: "alias=image;alias=image...", each
    // image a file or resource path; empty when absent.
    static QString getCustomerLogosFromLicense();
    static int getCustomerFixedFromLicense();
    static bool isWebClient();

    // The message client's TLS identity (PEM texts: its certificate, its RSA
    // private key, the CA certificate that verifies the server) and the
    // customer alias that selects the server's second port; empty when absent.
    static QByteArray getMessageClientCertificate();
    static QByteArray getMessageClientPrivateKey();
    static QByteArray getMessageServerCaCertificate();
    static QString getMessageServerPortAlias();

    static QString getCustomerAlias();
    static QString getUserNameFromConfig();
    static QString getDriverBackupPath();
    static void setDriverBackupPath(const QString &path);
    static int getDepartmentId();
    static void setDepartmentId(int id);
    static int getStructType();
    static void setStructType(int type);
    static bool getTutorials();
    static void setTutorials(bool shown);

    // The remembered account: customer name, customer alias, user name and
    // password. getUser's result belongs to the caller.
    static ZPModel::User *getUser();
    static void saveUser(ZPModel::User *user);
    static void removeUser();

private:
    QUnQLite m_database;
    SimpleCrypt m_crypt;
    // Named in the warning of a write that timed out.
    QString m_path;
};

} // namespace ZPCore

#endif // ZPCORE_CONFIGURE_H
