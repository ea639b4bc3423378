/*
 * Paints a button from its own state instead of the style's look. The focus and hover handlers
 * record flags, and paintEvent() combines them with the enabled and pressed states to choose
 * colours, draws the background into an image, and then puts icon and text on top. Only the text
 * goes through the style.
 */
#include "zppushbutton.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QStyle>

namespace ZPControl {

namespace {

QPainterPath rounded(qreal x, qreal y, qreal w, qreal h)
{
    QPainterPath path;
    path.addRoundedRect(x, y, w, h, 3, 3);
    return path;
}

} // namespace

ZPPushButton::ZPPushButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    // The padding still counts in the size hint, and qproperty-iconSize sets the icon size that
    // paintEvent() reads.
    setStyleSheet(QStringLiteral("QPushButton {padding:6px 22px; qproperty-iconSize:16px}"
                                 "QPushButton:disabled {color:#888}"));
    setLetterSpacing(letterSpacing);
    setMouseTracking(true);
}

ZPPushButton::~ZPPushButton() = default;

void ZPPushButton::setLetterSpacing(int spacing)
{
    letterSpacing = spacing;
    QFont f = font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    setFont(f);
}

void ZPPushButton::focusInEvent(QFocusEvent *event)
{
    // Set before the base handler, which schedules the repaint that shows it.
    focused = true;
    QPushButton::focusInEvent(event);
}

void ZPPushButton::focusOutEvent(QFocusEvent *event)
{
    focused = false;
    QPushButton::focusOutEvent(event);
}

// The hover look needs a repaint of its own: the style does not know it.
void ZPPushButton::enterEvent(QEvent *event)
{
    hovered = true;
    update();
    QWidget::enterEvent(event);
}

void ZPPushButton::leaveEvent(QEvent *event)
{
    hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void ZPPushButton::paintEvent(QPaintEvent *)
{
    const int w = width();
    const int h = height();
    const bool enabled = isEnabled();
    const bool pressed = isDown();

    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // A pressed button loses this light edge below and to the right, so it looks sunk in.
        if (!pressed)
            p.fillPath(rounded(2, 3, w - 2, h - 3), QColor(QStringLiteral("#eee")));

        QLinearGradient gradient(0, 0, 0, h - 3);
        gradient.setColorAt(0, QColor(!enabled ? "#eee" : pressed ? "#c1c1c1" : hovered ? "#fbfbfb" : "#f5f5f5"));
        if (pressed)
            gradient.setColorAt(0.15, QColor(QStringLiteral("#eee")));
        gradient.setColorAt(1, QColor((!enabled || pressed) ? "#eee" : hovered ? "#e8e8e8" : "#ededed"));
        p.fillPath(rounded(1, 1, w - 2, h - 3), gradient);

        if (enabled && !pressed) {
            p.setPen(QPen(QColor(QStringLiteral("#fff")), 1));
            // The half-pixel shift puts the one-pixel line on pixel centres, so antialiasing does
            // not spread it over two rows.
            p.drawPath(rounded(1, 1, w - 3, h - 4).translated(0.5, 0.5));
        }
        p.setPen(QPen(QColor(focused ? "#007aa8" : "#9b9b9b"), 1));
        p.drawPath(rounded(0, 0, w - 1, h - 2).translated(0.5, 0.5));
    }

    QPainter painter(this);
    painter.drawImage(0, 0, image);

    QRect textRect = rect();
    if (!icon().isNull()) {
        const QSize size = iconSize();
        const QPixmap pixmap = icon().pixmap(size, enabled ? QIcon::Normal : QIcon::Disabled,
                                             isChecked() ? QIcon::On : QIcon::Off);
        painter.drawPixmap(QRect(QPoint(20, (h - size.height()) / 2), size), pixmap);
        // With a 16-pixel icon in a 120-pixel button the text is centred between 36 and 104.
        textRect.adjust(20 + size.width(), 0, -size.width(), 0);
    } else {
        // Narrowing the left side by 3 moves the centred text 1.5 pixels to the right.
        textRect.setLeft(textRect.left() + 3);
    }
    if (!text().isEmpty())
        style()->drawItemText(&painter, textRect, Qt::AlignCenter, palette(), enabled, text());
}

} // namespace ZPControl
