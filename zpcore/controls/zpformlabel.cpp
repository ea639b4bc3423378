/*
 * Sets a label's text and 14-pixel font size once, at construction.
 */
#include "zpformlabel.h"

namespace ZPControl {

ZPFormLabel::ZPFormLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setText(text);
    setStyleSheet(QStringLiteral("font-size:14px"));
}

ZPFormLabel::~ZPFormLabel() = default;

} // namespace ZPControl
