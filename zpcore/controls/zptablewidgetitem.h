#ifndef ZPCORE_ZPTABLEWIDGETITEM_H
#define ZPCORE_ZPTABLEWIDGETITEM_H

#include <zpcore/zpcore_global.h>

#include <QtWidgets/QTableWidgetItem>

namespace ZPControl {

// A table item with centred text on white.
class ZPCORE_EXPORT ZPTableWidgetItem : public QTableWidgetItem
{
public:
    // The argument is not used.
    explicit ZPTableWidgetItem(QWidget *parent = nullptr);
    ZPTableWidgetItem(const QString &text, int type);
    ZPTableWidgetItem(const QIcon &icon, const QString &text, int type);
    ZPTableWidgetItem(const ZPTableWidgetItem &other);
    ZPTableWidgetItem &operator=(const ZPTableWidgetItem &other);
    ~ZPTableWidgetItem() override;
};

} // namespace ZPControl

#endif // ZPCORE_ZPTABLEWIDGETITEM_H
