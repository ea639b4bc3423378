/*
 * Styles a check box entirely in its constructor by passing checkBoxStyleSheet() the fixed size
 * rules, a name prefix and a table of indicator states.
 */
#include "zpcheckbox.h"

#include "checkboxlook_p.h"

namespace ZPControl {

ZPCheckBox::ZPCheckBox(QWidget *parent)
    : QCheckBox(parent)
{
    // Twelve pairs cover three check states, each plain, hovered, pressed and disabled. The left
    // name is written as Qt pseudo-states, so a colon joins two conditions.
    setStyleSheet(checkBoxStyleSheet(
        QStringLiteral("QCheckBox {spacing: 5px;font-size:14px}QCheckBox::indicator {width: 15px; height: 15px}"),
        "checkbox_", {
            {"unchecked", "unchecked"},
            {"unchecked:hover", "unchecked_hover"},
            {"unchecked:pressed", "unchecked_pressed"},
            {"unchecked:disabled", "unchecked_disabled"},
            {"checked", "checked"},
            {"checked:hover", "checked_hover"},
            {"checked:pressed", "checked_pressed"},
            {"checked:disabled", "checked_disabled"},
            {"indeterminate", "indeterminate"},
            {"indeterminate:hover", "indeterminate_hover"},
            {"indeterminate:pressed", "indeterminate_pressed"},
            {"indeterminate:disabled", "indeterminate_disabled"},
        }));
}

ZPCheckBox::~ZPCheckBox() = default;

} // namespace ZPControl
