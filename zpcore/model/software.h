/*
 * Declares the record object for one package, with each value reachable both through typed
 * accessors and by name through Qt's property system. Softwares creates these objects, fills them
 * by position from generic records and becomes their parent. The properties have no NOTIFY signal,
 * so a binding or view is not told when a value changes. The initial values matter, since a record
 * with too few entries leaves them in place.
 */
#ifndef ZPMODEL_SOFTWARE_H
#define ZPMODEL_SOFTWARE_H

#include <zpcore/model/base.h>

#include <QtCore/QString>

namespace ZPModel {

// One package of the software catalogue. The fields the catalogue reply does
// not carry are there for the programs that use the library.
class ZPCORE_EXPORT Software : public Base
{
    Q_OBJECT
    Q_PROPERTY(int softID READ softID WRITE setSoftID)
    Q_PROPERTY(int categoryID READ categoryID WRITE setCategoryID)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString icon READ icon WRITE setIcon)
    Q_PROPERTY(QString description READ description WRITE setDescription)
    Q_PROPERTY(QString version READ version WRITE setVersion)
    Q_PROPERTY(QString feature READ feature WRITE setFeature)
    Q_PROPERTY(QString fileUrl READ fileUrl WRITE setFileUrl)
    Q_PROPERTY(qint64 fileSize READ fileSize WRITE setFileSize)
    Q_PROPERTY(int order READ order WRITE setOrder)
    Q_PROPERTY(QString updateDate READ updateDate WRITE setUpdateDate)
    Q_PROPERTY(QString productCode READ productCode WRITE setProductCode)
    Q_PROPERTY(QString bit READ bit WRITE setBit)
    Q_PROPERTY(QString oldVersion READ oldVersion WRITE setOldVersion)
    Q_PROPERTY(QString installDate READ installDate WRITE setInstallDate)
    Q_PROPERTY(QString uninstallString READ uninstallString WRITE setUninstallString)
    Q_PROPERTY(QString publisher READ publisher WRITE setPublisher)
    Q_PROPERTY(int softWareStatus READ softWareStatus WRITE setSoftWareStatus)
    Q_PROPERTY(int progress READ progress WRITE setProgress)
    Q_PROPERTY(bool checked READ checked WRITE setChecked)
    Q_PROPERTY(bool estimatedSize READ estimatedSize WRITE setEstimatedSize)
    Q_PROPERTY(QString website READ website WRITE setWebsite)

public:
    // Invokable, so a package can also be created through the meta-object; without a parent the
    // creator has to delete it.
    Q_INVOKABLE explicit Software(QObject *parent = nullptr);
    ~Software() override;

    // Taken from the first number of a record; 0 when the record has no numbers.
    int softID() const;
    void setSoftID(int softID);
    // Second number of the record.
    int categoryID() const;
    void setCategoryID(int categoryID);
    QString name() const;
    void setName(QString name);
    // Not filled from the record, so it stays empty until set; the same goes for order and
    // updateDate.
    QString icon() const;
    void setIcon(QString icon);
    QString description() const;
    void setDescription(QString description);
    QString version() const;
    void setVersion(QString version);
    QString feature() const;
    void setFeature(QString feature);
    QString fileUrl() const;
    void setFileUrl(QString fileUrl);
    // Read from the second 64-bit entry of the record, not the first.
    qint64 fileSize() const;
    void setFileSize(qint64 fileSize);
    int order() const;
    void setOrder(int order);
    QString updateDate() const;
    void setUpdateDate(QString updateDate);
    QString productCode() const;
    void setProductCode(QString productCode);
    // "32" or "64" when read from a record with at least three numbers, otherwise empty.
    QString bit() const;
    void setBit(QString bit);
    // From here to checked, no value comes from the record; a freshly read package has empty
    // texts, zeros and false.
    QString oldVersion() const;
    void setOldVersion(QString oldVersion);
    QString installDate() const;
    void setInstallDate(QString installDate);
    QString uninstallString() const;
    void setUninstallString(QString uninstallString);
    QString publisher() const;
    void setPublisher(QString publisher);
    int softWareStatus() const;
    void setSoftWareStatus(int softWareStatus);
    int progress() const;
    void setProgress(int progress);
    bool checked() const;
    void setChecked(bool checked);
    // Held as a number; the property reads true for any number but 0 and
    // writes 1 or 0.
    int estimatedSize() const;
    void setEstimatedSize(int estimatedSize);
    // Last of the seven texts in a record; a record with only six leaves it empty.
    QString website() const;
    void setWebsite(QString website);

private:
    // The numbers and the flag need explicit initialisers, because built-in types would otherwise
    // hold indeterminate values; QString starts empty by itself.
    int m_softID = 0;
    int m_categoryID = 0;
    QString m_name;
    QString m_icon;
    QString m_description;
    QString m_version;
    QString m_feature;
    QString m_fileUrl;
    qint64 m_fileSize = 0;
    int m_order = 0;
    QString m_updateDate;
    QString m_productCode;
    QString m_bit;
    QString m_oldVersion;
    QString m_installDate;
    QString m_uninstallString;
    QString m_publisher;
    int m_softWareStatus = 0;
    int m_progress = 0;
    bool m_checked = false;
    int m_estimatedSize = 0;
    QString m_website;
};

} // namespace ZPModel

// Lets a QVariant hold the list; it has to stand outside the namespace and after the class is
// complete.
Q_DECLARE_METATYPE(QList<ZPModel::Software *>)

#endif // ZPMODEL_SOFTWARE_H
