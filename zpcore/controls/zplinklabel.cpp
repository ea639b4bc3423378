/*
 * Turns mouse presses and releases into a link's pressed and normal styles, then emits clicked().
 */
#include "zplinklabel.h"

#include <QtGui/QMouseEvent>

namespace ZPControl {

namespace {

// In a Qt selector, "--" stands for the "::" of a namespace.
const char normalStyle[] = "ZPControl--ZPLinkLabel:hover{color:blue;font-size:13px;}";
const char pressedStyle[] = "ZPControl--ZPLinkLabel:hover{color:red;font-size:13px;}";

} // namespace

ZPLinkLabel::ZPLinkLabel(QWidget *parent)
    : QLabel(parent)
{
}

ZPLinkLabel::~ZPLinkLabel() = default;

void ZPLinkLabel::setIsShowEffect(bool show)
{
    effect = show;
    setCursor(show ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ZPLinkLabel::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press makes Qt deliver the matching release here.
    event->accept();
    setStyleType(PressedStyle);
}

void ZPLinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // The normal style returns before clicked() runs any connected code.
    setStyleType(NormalStyle);
    Q_EMIT clicked();
}

void ZPLinkLabel::setStyleType(StyleType type)
{
    if (!effect)
        return;
    if (type == NormalStyle)
        setStyleSheet(QLatin1String(normalStyle));
    else if (type == PressedStyle)
        setStyleSheet(QLatin1String(pressedStyle));
}

} // namespace ZPControl
