/*
 * Holds the values of one catalogue entry behind plain getters and setters; no setter checks its
 * value or emits a signal.
 */
#include "app.h"

namespace ZPModel {

App::App(QObject *parent)
    : Base(parent)
{
}

App::~App() = default;

int App::id() const { return m_id; }
void App::setId(int id) { m_id = id; }
int App::categoryId() const { return m_categoryId; }
void App::setCategoryId(int categoryId) { m_categoryId = categoryId; }
QString App::name() const { return m_name; }
// The text is taken by value and moved in, so a caller's temporary is stored without a deep copy.
void App::setName(QString name) { m_name = std::move(name); }
QString App::description() const { return m_description; }
void App::setDescription(QString description) { m_description = std::move(description); }
QString App::color() const { return m_color; }
void App::setColor(QString color) { m_color = std::move(color); }
QString App::params() const { return m_params; }
void App::setParams(QString params) { m_params = std::move(params); }

} // namespace ZPModel
