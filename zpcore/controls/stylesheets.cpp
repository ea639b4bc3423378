#include "stylesheets.h"

namespace ZPCore {

// Twenty rules, one after the other without separators; the irregular
// spacing is part of the text.
const QString Stylesheets::initial = QString::fromLatin1(
    "* {font-family:Microsoft YaHei; font-size:12px; color:#333}"
    "QMenu {background:transparent; color:#000}"
    "QMenu::separator {border-bottom:1px solid #ccc; background:url(://resources/images/menu_separator.png) center no-repeat; border:none; height:2px}"
    "QMenu::item {padding:2px 15px 5px 30px; margin:2px; border-radius:2px; border:1px solid transparent}"
    "QMenu::item:selected {background:qlineargradient(x1:0 y1:0, x2:0 y2:1, stop:0 #f3fbfe, stop:1 #daf5ff); border:1px solid #48b9e4}"
    "QMenu::icon {left:5px}"
    "QMenu::right-arrow {image:url(://resources/images/menu_right_arrow.png)}"
    "QSpinBox, QLineEdit, QComboBox, QTextEdit, QPlainTextEdit {padding:3px; font-size:14px; border:1px solid #aaa; border-radius:2px; background-attachment:fixed; background:#fff url(://resources/images/input_bg.png) no-repeat left top}"
    "QSpinBox:hover, QLineEdit:hover, QComboBox:hover, QPushButton:hover, QTextEdit:hover, QPlainTextEdit:hover {border-color:#888}"
    "QSpinBox:focus, QLineEdit:focus, QComboBox:focus, QTextEdit:focus, QPlainTextEdit:focus {border-color:#007aa8; background-image:url(://resources/images/input_bg_focus.png)}"
    "QSpinBox:disabled, QLineEdit:disabled, QComboBox:disabled, QTextEdit:disabled,  QPlainTextEdit:disabled {background:#eee; border-color:#aaa; color:#aaa}"
    "QLineEdit[state='error'], QComboBox[state='error'], QTextEdit[state='error'], QPlainTextEdit[state='error'] {border-color:#e68585; background-image:url(://resources/images/input_bg_error.png)}"
    "QComboBox::drop-down {background:#eee url('://resources/images/combobox_arraw.png') no-repeat center; border-left:1px solid #aaa}"
    "QComboBox::drop-down:disabled{background-image:url('://resources/images/combobox_arraw_disabled.png'); border-left-color:#aaa}"
    "QLabel#headerLabel {font-size:18px; min-height:30px; max-height:30px; qproperty-alignment:AlignTop}"
    "QSpinBox::up-button, QSpinBox::down-button {border:solid #aaa; border-width:0 0 1px 1px; background:qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #fff, stop: 1 #eee)}"
    "QSpinBox::down-button {border-width:0 0 0 1px}"
    "QSpinBox::up-button:pressed, QSpinBox::down-button:pressed {background:qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #ddd, stop: 1 #fff)}"
    "QSpinBox::up-arrow {image:url(://resources/images/spinbox_up.png); width:7px; height:4px}"
    "QSpinBox::down-arrow {image:url(://resources/images/spinbox_down.png); width:7px; height:4px}");

} // namespace ZPCore
