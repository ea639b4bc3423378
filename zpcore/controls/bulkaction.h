#ifndef ZPCORE_BULKACTION_H
#define ZPCORE_BULKACTION_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QList>
#include <QtCore/QVariant>

class QWidget;

namespace ZPCore {

// One operation over every widget of a list, in list order.
class ZPCORE_EXPORT BulkAction
{
public:
    // Re-polishes each widget through its style.
    static void polish(const QList<QWidget *> &widgets);
    static void setEnabled(const QList<QWidget *> &widgets, const bool &enabled);
    static void setProperty(const QList<QWidget *> &widgets, const char *name, const QVariant &value);
    static void setVisible(const QList<QWidget *> &widgets, const bool &visible);
};

} // namespace ZPCore

#endif // ZPCORE_BULKACTION_H
