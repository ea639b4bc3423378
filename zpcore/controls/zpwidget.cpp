/*
 * Emits clicked() on the press, not on the release, and leaves all drawing to the style.
 */
#include "zpwidget.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

namespace ZPControl {

ZPWidget::ZPWidget(QWidget *parent)
    : QWidget(parent)
{
}

ZPWidget::~ZPWidget() = default;

void ZPWidget::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    Q_EMIT clicked();
}

void ZPWidget::paintEvent(QPaintEvent *)
{
    // A QWidget subclass does not draw its style sheet's background by itself; without this
    // primitive it would not show.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

} // namespace ZPControl
