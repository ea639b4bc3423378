/*
 * Plain storage for one category; setters overwrite a single member without checks or signals.
 */
#include "softwarecategory.h"

namespace ZPModel {

SoftwareCategory::SoftwareCategory(QObject *parent)
    : Base(parent)
{
}

SoftwareCategory::~SoftwareCategory() = default;

int SoftwareCategory::categoryID() const { return m_categoryID; }
void SoftwareCategory::setCategoryID(int categoryID) { m_categoryID = categoryID; }
QString SoftwareCategory::name() const { return m_name; }
void SoftwareCategory::setName(QString name) { m_name = std::move(name); }
// The stored number as received or set; it is not computed from a list of packages.
int SoftwareCategory::count() const { return m_count; }
void SoftwareCategory::setCount(int count) { m_count = count; }

} // namespace ZPModel
