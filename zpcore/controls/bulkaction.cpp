/*
 * Forwards one QWidget call to the listed widgets in turn; entries must be non-null, and an empty
 * list does nothing.
 */
#include "bulkaction.h"

#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

namespace ZPCore {

// Needed after setProperty when style rules select on that property, like
// QLineEdit[state='error']: Qt does not re-evaluate them itself.
void BulkAction::polish(const QList<QWidget *> &widgets)
{
    for (QWidget *widget : widgets)
        widget->style()->polish(widget);
}

void BulkAction::setEnabled(const QList<QWidget *> &widgets, const bool &enabled)
{
    for (QWidget *widget : widgets)
        widget->setEnabled(enabled);
}

void BulkAction::setProperty(const QList<QWidget *> &widgets, const char *name, const QVariant &value)
{
    for (QWidget *widget : widgets)
        widget->setProperty(name, value);
}

// With true, a child of a hidden parent appears only once the parent is shown.
void BulkAction::setVisible(const QList<QWidget *> &widgets, const bool &visible)
{
    for (QWidget *widget : widgets)
        widget->setVisible(visible);
}

} // namespace ZPCore
