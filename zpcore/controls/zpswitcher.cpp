/*
 * The look is set once, in the constructor; state, input and painting stay with QCheckBox.
 */
#include "zpswitcher.h"

#include "checkboxlook_p.h"

namespace ZPControl {

ZPSwitcher::ZPSwitcher(QWidget *parent)
    : QCheckBox(parent)
{
    setSwitcherLook(this, 31, 21, "switcher_");
}

ZPSwitcher::~ZPSwitcher() = default;

} // namespace ZPControl
