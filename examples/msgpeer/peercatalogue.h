#ifndef ZPPEER_PEERCATALOGUE_H
#define ZPPEER_PEERCATALOGUE_H

#include "peerframe.h"

#include <QtCore/QList>
#include <QtCore/QString>

namespace ZPPeer {

// What one connection has told the server so far.
struct Session
{
    int userIndex = -1;
    int exchanges = 0;
};

// The server's answers: accounts given by the host of the peer and a small,
// fixed catalogue of applications and software.
class PeerCatalogue
{
public:
    // Accounts are numbered from 1 in the order they are added.
    void addAccount(const QString &customerAlias, const QString &userName, const QString &password);
    int accountCount() const { return m_accounts.size(); }

    // The reply frames to a request: none for the requests that await none
    // (heartbeat, logout, client information) and for unknown types.
    QList<Frame> reply(const Frame &request, Session *session) const;

    // Record makers, as the wire schema encodes single values.
    static QByteArray boolRecord(bool value);
    static QByteArray intRecord(qint32 value);
    static QByteArray textRecord(const QString &value);
    // A generic list of entries that each hold one text of textBytes bytes,
    // or nothing for 0.
    static QByteArray listRecord(int entries, int textBytes);
    static QString readText(const QList<QByteArray> &records, int index);
    static qint32 readInt(const QList<QByteArray> &records, int index);

private:
    struct Account
    {
        QString customerAlias;
        QString userName;
        QString password;
    };

    int findAccount(const QList<QByteArray> &records) const;
    Frame loginReply(qint32 type, const QList<QByteArray> &records, Session *session) const;
    QByteArray userRecord(int index) const;

    QList<Account> m_accounts;
};

} // namespace ZPPeer

#endif // ZPPEER_PEERCATALOGUE_H
