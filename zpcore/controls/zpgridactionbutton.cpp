/*
 * Keeps a borrowed entity pointer on a link-styled button and lets the button filter its own
 * events.
 */
#include "zpgridactionbutton.h"

ZPGridActionButton::ZPGridActionButton(QWidget *parent)
    : QToolButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_MouseTracking);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Without this registration the button's own events would not pass through eventFilter()
    // before event().
    installEventFilter(this);
    setStyleSheet(QStringLiteral("ZPGridActionButton {border:none; font-size:11px}"
                                 "ZPGridActionButton:hover {text-decoration:underline; color:#007aa8}"
                                 "ZPGridActionButton:disabled {color:#888}"));
}

ZPGridActionButton::~ZPGridActionButton() = default;

ZPModel::Base *ZPGridActionButton::model() const
{
    return m_model;
}

void ZPGridActionButton::setModel(ZPModel::Base *model)
{
    // Replace or clear the pointer before the entity is destroyed.
    m_model = model;
}

bool ZPGridActionButton::eventFilter(QObject *watched, QEvent *event)
{
    return QToolButton::eventFilter(watched, event);
}
