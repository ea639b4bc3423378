/*
 * Shows status text by swapping style sheets: the three show methods differ in icon and colour and
 * share showLook(), while hideInfo() collapses the label.
 */
#include "zpinfolabel.h"

namespace ZPControl {

ZPInfoLabel::ZPInfoLabel(QWidget *parent)
    : QLabel(parent)
    , baseStyleSheet(QStringLiteral("background:no-repeat left center; padding-left:16px; max-width:0;"))
{
    // Links can be clicked, but the text cannot be selected.
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    setContextMenuPolicy(Qt::NoContextMenu);
}

ZPInfoLabel::~ZPInfoLabel() = default;

void ZPInfoLabel::showInfo(const QString &text)
{
    showLook(QStringLiteral("background-image:url(://resources/images/message_error.png); color:#f00; max-width:1000px"), text);
}

void ZPInfoLabel::showNormalInfo(const QString &text)
{
    showLook(QStringLiteral("background-image:url(://resources/images/message_infomation.png); color:#007aa8; max-width:1000px"), text);
}

void ZPInfoLabel::showSuccessInfo(const QString &text)
{
    showLook(QStringLiteral("background-image:url(://resources/images/message_success.png); color:#00ac08; max-width:1000px"), text);
}

// The later max-width of each look overrides the base's zero.
void ZPInfoLabel::showLook(const QString &look, const QString &text)
{
    // Starting from the base again replaces the previous look instead of adding to it.
    setStyleSheet(baseStyleSheet + look);
    setText(text);
}

void ZPInfoLabel::hideInfo()
{
    // The last look's style sheet stays set; the width limit and empty text do the hiding.
    setMaximumWidth(0);
    setText(QString());
}

} // namespace ZPControl
