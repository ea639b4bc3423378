/*
 * Lets callers set the viewport margins, which the base class keeps protected, by forwarding the
 * four values unchanged.
 */
#include "zpscrollarea.h"

namespace ZPControl {

ZPScrollArea::ZPScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
}

ZPScrollArea::~ZPScrollArea() = default;

void ZPScrollArea::setViewportMargins(int left, int top, int right, int bottom)
{
    QAbstractScrollArea::setViewportMargins(left, top, right, bottom);
}

} // namespace ZPControl
