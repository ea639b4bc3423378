#ifndef ZPCORE_REMOTECONSTS_H
#define ZPCORE_REMOTECONSTS_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

class QNetworkAccessManager;
class QNetworkReply;

namespace ZPCore {

// Client of the platform's web API. Every answer arrives through data() as
// the value tree of its JSON body; the software list can also be kept in and
// delivered from the cache file "cache/data" beside the program.
class ZPCORE_EXPORT RemoteConsts : public QObject
{
    Q_OBJECT

public:
    explicit RemoteConsts(QObject *parent = nullptr);
    ~RemoteConsts() override;

    void softList(const int &categoryId, const int &page, const int &pageSize);
    void softCategoryList();
    void customerList();
    void userToken();
    void mainClientUpdateInfo(const QString &version, const QString &customerAlias);

public slots:
    void softList();
    void cacheSoftList(bool emitResponse = false);

signals:
    void data(QVariant data);

private slots:
    void on_networkManager_finished(QNetworkReply *reply);

private:
    QNetworkAccessManager *m_networkManager;
    bool m_cacheMode = false;
    bool m_emitResponse = false;
};

} // namespace ZPCore

#endif // ZPCORE_REMOTECONSTS_H
