/*
 * Shows one of two ready-made images and lets a graphics effect add a soft edge around what is
 * painted. setImage() stores the images with the flags, and paintEvent() chooses between them at
 * the next repaint.
 */
#include "zpshadowwindow.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsDropShadowEffect>

namespace ZPControl {

ZPShadowWindow::ZPShadowWindow(QWidget *parent)
    : QLabel(parent)
{
    setStyleSheet(QStringLiteral("background:transparent; border-radius:5px"));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    // With no offset the blur spreads evenly on all sides.
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(63, 63, 63));
    shadow->setBlurRadius(6);
    setGraphicsEffect(shadow);
}

ZPShadowWindow::~ZPShadowWindow() = default;

void ZPShadowWindow::setImage(bool focusOutEffect, bool windowActive, QImage activeImage, QImage inactiveImage)
{
    this->focusOutEffect = focusOutEffect;
    this->windowActive = windowActive;
    this->activeImage = activeImage;
    this->inactiveImage = inactiveImage;
    update();
}

void ZPShadowWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(0, 0, (focusOutEffect && !windowActive) ? inactiveImage : activeImage);
}

} // namespace ZPControl
