/*
 * Styles a scroll bar through one style sheet applied in the constructor; scrolling itself stays
 * with QScrollBar.
 */
#include "zpscrollbar.h"

namespace ZPControl {

namespace {

// Adjacent literals join into one sheet, so each rule must close its own brace. The selectors name
// vertical bars only; a horizontal bar gets none of this. The 18-pixel margin at top and bottom
// makes room for the arrow buttons, 14 pixels high plus a 2-pixel border on both sides. Hover and
// pressed rules change just the background colour, so the arrow images stay. The pressed rules
// must follow the hover rules: a part pressed with the mouse is hovered too, and among equally
// specific rules the last one wins.
const char barStyleSheet[] =
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical{background:qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #f6f9fa, stop: 1 #e9f0f1); border-left:1px solid #e2edef}"
    "QScrollBar:vertical {border:none; width:17px; margin:18px 0; background:black solid}"
    "QScrollBar::handle:vertical {background:url(://resources/images/scrollbar_handle.png) no-repeat center qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #e9f7fe, stop: 1 #cde3f5); border-image: url(://resources/images/scrollbar_border.png) 2 repeat; border:2px}"
    "QScrollBar::add-line:vertical {margin-bottom:0px; height:14px; background:url(://resources/images/scrollbar_down.png) no-repeat center qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #e9f7fe, stop: 1 #cde3f5); border-image: url(://resources/images/scrollbar_border.png) 2 repeat; border:2px; subcontrol-position:bottom; subcontrol-origin: margin}"
    "QScrollBar::sub-line:vertical {margin-top:0px; height:14px; background:url(://resources/images/scrollbar_up.png) no-repeat center qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #e9f7fe, stop: 1 #cde3f5); border-image: url(://resources/images/scrollbar_border.png) 2 repeat; border:2px; subcontrol-position:top; subcontrol-origin: margin}"
    "QScrollBar::handle:vertical:hover{background-color:qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #edf8ff, stop: 1 #b8d7eb)}"
    "QScrollBar::add-line:vertical:hover {background-color:qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #edf8ff, stop: 1 #b8d7eb)}"
    "QScrollBar::sub-line:vertical:hover {background-color:qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #edf8ff, stop: 1 #b8d7eb)}"
    "QScrollBar::handle:vertical:pressed {background-color:qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #ddf0ff, stop: 1 #adcfea)}"
    "QScrollBar::add-line:vertical:pressed {background-color:qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #ddf0ff, stop: 1 #adcfea)}"
    "QScrollBar::sub-line:vertical:pressed {background-color:qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #ddf0ff, stop: 1 #adcfea)}";

} // namespace

ZPScrollBar::ZPScrollBar(QWidget *parent)
    : QScrollBar(parent)
{
    setStyleSheet(QLatin1String(barStyleSheet));
    // Context menu requests are left to the parent widget.
    setContextMenuPolicy(Qt::NoContextMenu);
}

ZPScrollBar::~ZPScrollBar() = default;

} // namespace ZPControl
