/*
 * Stores a category and its applications; a clone gets its own copies of the applications through
 * addApp().
 */
#include "appcategory.h"
#include "recordreader_p.h"

namespace ZPModel {

AppCategory::AppCategory(QObject *parent)
    : Base(parent)
{
}

AppCategory::~AppCategory() = default;

int AppCategory::id() const { return m_id; }
void AppCategory::setId(int id) { m_id = id; }
QString AppCategory::name() const { return m_name; }
void AppCategory::setName(QString name) { m_name = std::move(name); }
QList<App *> AppCategory::apps() const { return m_apps; }
void AppCategory::setApps(QList<App *> apps) { m_apps = std::move(apps); }

// Base::clone() looks this method up by name, "add" plus "App"; renamed, copied categories would
// lose their applications.
void AppCategory::addApp(Base *app)
{
    takeOver(this, m_apps, qobject_cast<App *>(app));
}

} // namespace ZPModel
