/*
 * Plain storage for one package: each getter returns a copy of its member and each setter
 * overwrites it. No setter checks its value, emits a signal or touches another member, so they can
 * be called in any order, and code that shows a package must refresh itself after a change.
 * Softwares fills part of the members from a record; the rest keep their initial values until
 * someone sets them.
 */
#include "software.h"

namespace ZPModel {

// Members start from the initialisers in the class, so a new package has zero numbers, empty texts
// and is unchecked.
Software::Software(QObject *parent)
    : Base(parent)
{
}

Software::~Software() = default;

int Software::softID() const { return m_softID; }
void Software::setSoftID(int softID) { m_softID = softID; }
int Software::categoryID() const { return m_categoryID; }
void Software::setCategoryID(int categoryID) { m_categoryID = categoryID; }
QString Software::name() const { return m_name; }
// The text arrives by value and is moved into the member, which saves a second copy; the other
// text setters do the same.
void Software::setName(QString name) { m_name = std::move(name); }
QString Software::icon() const { return m_icon; }
void Software::setIcon(QString icon) { m_icon = std::move(icon); }
QString Software::description() const { return m_description; }
void Software::setDescription(QString description) { m_description = std::move(description); }
QString Software::version() const { return m_version; }
void Software::setVersion(QString version) { m_version = std::move(version); }
QString Software::feature() const { return m_feature; }
void Software::setFeature(QString feature) { m_feature = std::move(feature); }
QString Software::fileUrl() const { return m_fileUrl; }
void Software::setFileUrl(QString fileUrl) { m_fileUrl = std::move(fileUrl); }
qint64 Software::fileSize() const { return m_fileSize; }
// Stored as 64 bits because a size of 2147483648 or more does not fit a 32-bit int.
void Software::setFileSize(qint64 fileSize) { m_fileSize = fileSize; }
int Software::order() const { return m_order; }
void Software::setOrder(int order) { m_order = order; }
QString Software::updateDate() const { return m_updateDate; }
void Software::setUpdateDate(QString updateDate) { m_updateDate = std::move(updateDate); }
QString Software::productCode() const { return m_productCode; }
void Software::setProductCode(QString productCode) { m_productCode = std::move(productCode); }
QString Software::bit() const { return m_bit; }
// Kept as text although the record carries a number; Softwares translates it to "32" or "64"
// before calling this.
void Software::setBit(QString bit) { m_bit = std::move(bit); }
QString Software::oldVersion() const { return m_oldVersion; }
void Software::setOldVersion(QString oldVersion) { m_oldVersion = std::move(oldVersion); }
QString Software::installDate() const { return m_installDate; }
void Software::setInstallDate(QString installDate) { m_installDate = std::move(installDate); }
QString Software::uninstallString() const { return m_uninstallString; }
void Software::setUninstallString(QString uninstallString) { m_uninstallString = std::move(uninstallString); }
QString Software::publisher() const { return m_publisher; }
void Software::setPublisher(QString publisher) { m_publisher = std::move(publisher); }
int Software::softWareStatus() const { return m_softWareStatus; }
void Software::setSoftWareStatus(int softWareStatus) { m_softWareStatus = softWareStatus; }
int Software::progress() const { return m_progress; }
// Stored as given, with no clamping to a range.
void Software::setProgress(int progress) { m_progress = progress; }
bool Software::checked() const { return m_checked; }
void Software::setChecked(bool checked) { m_checked = checked; }
int Software::estimatedSize() const { return m_estimatedSize; }
void Software::setEstimatedSize(int estimatedSize) { m_estimatedSize = estimatedSize; }
QString Software::website() const { return m_website; }
void Software::setWebsite(QString website) { m_website = std::move(website); }

} // namespace ZPModel
