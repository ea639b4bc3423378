#include "zpswitcher.h"

#include "checkboxlook_p.h"

namespace ZPControl {

ZPSwitcher::ZPSwitcher(QWidget *parent)
    : QCheckBox(parent)
{
    setStyleSheet(switcherStyleSheet("QCheckBox {spacing: 5px}QCheckBox::indicator {width: 31px; height: 21px}",
                                     "switcher_"));
    setCursor(Qt::PointingHandCursor);
}

ZPSwitcher::~ZPSwitcher() = default;

} // namespace ZPControl
