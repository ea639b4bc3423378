/*
 * Constructors that build a fresh item end in initLook, while copies keep the look of their
 * source.
 */
#include "zptablewidgetitem.h"

namespace ZPControl {

namespace {

void initLook(QTableWidgetItem *item)
{
    // ZPTableWidget leaves cells with an opaque background out of its repaint when scrolling; a
    // translucent brush here would make it repaint more.
    item->setBackground(Qt::white);
    item->setTextAlignment(Qt::AlignCenter);
}

} // namespace

ZPTableWidgetItem::ZPTableWidgetItem(QWidget *)
    : QTableWidgetItem(QTableWidgetItem::Type)
{
    initLook(this);
}

ZPTableWidgetItem::ZPTableWidgetItem(const QString &text, int type)
    : QTableWidgetItem(text, type)
{
    initLook(this);
}

ZPTableWidgetItem::ZPTableWidgetItem(const QIcon &icon, const QString &text, int type)
    : QTableWidgetItem(icon, text, type)
{
    initLook(this);
}

// Takes over the data and flags, but not type() or the owning table.
ZPTableWidgetItem::ZPTableWidgetItem(const ZPTableWidgetItem &other) = default;

ZPTableWidgetItem &ZPTableWidgetItem::operator=(const ZPTableWidgetItem &other)
{
    QTableWidgetItem::operator=(other);
    return *this;
}

ZPTableWidgetItem::~ZPTableWidgetItem() = default;

} // namespace ZPControl
