/*
 * Styles the bar with a sheet on top of a private QCommonStyle, both set once in the constructor.
 */
#include "zptransparentscrollbar.h"

#include <QtWidgets/QCommonStyle>

namespace ZPControl {

namespace {

// The rules cover vertical bars only. A pressed handle under the mouse matches hover and pressed
// with equal weight, so the pressed rule must come last to win.
const char barStyleSheet[] =
    "QScrollBar:vertical {background:qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #ddd, stop: 0.2 #eef2f5, stop: 0.5 #eef2f5, stop: 0.9 #eef2f5, stop: 1 #ddd); width:10px}"
    "QScrollBar::handle:vertical {background:#dcf0f7; border:2px; border-image:url(://resources/images/transparent_scrollbar_border.png) 3}"
    "QScrollBar::add-line:vertical {background:transparent}"
    "QScrollBar::sub-line:vertical {background:transparent}"
    "QScrollBar::handle:vertical:hover {background:#c6e7f2}"
    "QScrollBar::handle:vertical:pressed {background:#b7e1ef}";

} // namespace

ZPTransparentScrollBar::ZPTransparentScrollBar(QWidget *parent)
    : QScrollBar(parent)
{
    setStyleSheet(QLatin1String(barStyleSheet));
    // A child of the bar: it lives exactly as long as the bar.
    auto *common = new QCommonStyle;
    // setStyle does not take ownership; without a parent the style would leak.
    common->setParent(this);
    setStyle(common);
}

ZPTransparentScrollBar::~ZPTransparentScrollBar() = default;

} // namespace ZPControl
