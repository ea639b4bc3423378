#include "zplabel.h"

#include <QtGui/QMouseEvent>

namespace ZPControl {

ZPLabel::ZPLabel(QWidget *parent)
    : QLabel(parent)
{
}

ZPLabel::~ZPLabel() = default;

// The press is consumed: no text selection or link activation, and the
// parent does not see it.
void ZPLabel::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    Q_EMIT clicked();
}

} // namespace ZPControl
