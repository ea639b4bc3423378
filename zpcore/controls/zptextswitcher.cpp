/*
 * Lets QCheckBox paint the switch first, then draws the word for the current state over it. The
 * words are stored by setText and read at each paint.
 */
#include "zptextswitcher.h"

#include "checkboxlook_p.h"

#include <QtGui/QPainter>

namespace ZPControl {

ZPTextSwitcher::ZPTextSwitcher(QWidget *parent)
    : QCheckBox(parent)
{
    setSwitcherLook(this, 58, 25, "textswitcher_");
}

ZPTextSwitcher::~ZPTextSwitcher() = default;

void ZPTextSwitcher::setText(const QString &checkedText, const QString &uncheckedText)
{
    this->checkedText = checkedText;
    this->uncheckedText = uncheckedText;
}

// The word sits on the image: left of the knob when on, right of it when off.
void ZPTextSwitcher::paintEvent(QPaintEvent *event)
{
    QCheckBox::paintEvent(event);

    QPainter painter(this);
    QFont f = font();
    // A size in pixels keeps the word in proportion to the fixed image, whatever the font's point
    // size.
    f.setPixelSize(11);
    painter.setFont(f);
    QRect r = rect();
    const bool enabled = isEnabled();
    if (isChecked()) {
        painter.setPen(QColor(enabled ? "#fff" : "#aaa"));
        r.setLeft(r.left() + 11);
        painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, checkedText);
    } else {
        painter.setPen(QColor(enabled ? "#888" : "#aaa"));
        // Moves only the right edge: on a widget 58 wide it goes from x 57 to 42, and the word
        // ends there.
        r.setRight(r.right() - 15);
        painter.drawText(r, Qt::AlignRight | Qt::AlignVCenter, uncheckedText);
    }
}

} // namespace ZPControl
