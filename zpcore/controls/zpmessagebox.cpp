/*
 * Runs a modal question with a row of buttons and reports which one was pressed. Both static calls
 * go through run(), which builds the box, adds the buttons and blocks in exec(). A click stores
 * the button's position in m_buttonIndex and closes the box, so exec() returns and run() reads the
 * result. Closing also schedules the deletion, so each box must be created with new.
 */
#include "zpmessagebox.h"

#include "zppushbutton.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QIcon>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

namespace ZPControl {

ZPMessageBox::ZPMessageBox(QWidget *parent)
    : ZPDialog(parent)
{
    setModal(true);

    infoLabel = new QLabel;
    infoLabel->setObjectName(QStringLiteral("infoLabel"));
    infoLabel->setStyleSheet(QStringLiteral(
        "background:url(://resources/images/warning_48.png) no-repeat left center; padding-left:55px"));

    m_actionLayout = new QHBoxLayout;
    m_actionLayout->setSpacing(5);
    // The stretch comes first and takes the spare width, which pushes the buttons added later to
    // the right.
    m_actionLayout->addStretch();

    auto *content = new QVBoxLayout;
    content->addSpacing(10);
    content->addWidget(infoLabel);
    content->addSpacing(20);
    content->addLayout(m_actionLayout);
    content->setContentsMargins(10, 10, 10, 10);
    frameLayout()->addLayout(content);
}

ZPMessageBox::~ZPMessageBox() = default;

int ZPMessageBox::information(const QString &title, const QString &text, const QStringList &buttons)
{
    return run(title, text, buttons, false);
}

int ZPMessageBox::information_shortString(const QString &title, const QString &text, const QStringList &buttons)
{
    return run(title, text, buttons, true);
}

int ZPMessageBox::run(const QString &title, const QString &text, const QStringList &buttons, bool shortString)
{
    auto *box = new ZPMessageBox;
    if (shortString)
        box->setIcon(QStringLiteral("://resources/images/message_infomation_grey.png"));
    for (int i = 0; i < buttons.size(); ++i) {
        auto *button = new ZPPushButton(buttons.at(i), box);
        if (buttons.at(i) == QStringLiteral("确定"))
            button->setIcon(QIcon(QStringLiteral("://resources/images/button_ok.png")));
        if (i == 0)
            button->setFocus(Qt::OtherFocusReason);
        // The buttons share one slot, so each carries its own position: clicking the second of
        // three yields 1.
        button->setProperty("buttonIndex", i);
        connect(button, &QPushButton::clicked, box, &ZPMessageBox::on_button_clicked);
        box->m_actionLayout->addWidget(button);
    }
    box->setWindowTitle(title);
    box->infoLabel->setText(text);
    box->exec();
    // Deleted later, once control is back in an outer event loop.
    return box->m_buttonIndex;
}

void ZPMessageBox::setIcon(QString path)
{
    // This replaces the constructor's whole style sheet, so the padding is given anew to fit the
    // smaller icon.
    infoLabel->setStyleSheet(QStringLiteral("background:url(%1) no-repeat left top; padding-left:20px").arg(path));
    infoLabel->style()->unpolish(infoLabel);
    infoLabel->style()->polish(infoLabel);
}

void ZPMessageBox::setInfoText(const QString &text)
{
    infoLabel->setText(text);
}

QHBoxLayout *ZPMessageBox::actionLayout()
{
    return m_actionLayout;
}

int ZPMessageBox::buttonIndex()
{
    return m_buttonIndex;
}

void ZPMessageBox::on_button_clicked()
{
    // Without a click m_buttonIndex keeps its initial -1, which run() then returns.
    if (auto *button = qobject_cast<QPushButton *>(sender()))
        m_buttonIndex = button->property("buttonIndex").toInt();
    close();
}

void ZPMessageBox::closeEvent(QCloseEvent *event)
{
    deleteLater();
    event->accept();
}

// Escape rejects the box without a close event: it goes the same way.
void ZPMessageBox::done(int result)
{
    ZPDialog::done(result);
    // Qt deletes the object once, even if both closing paths ask for it.
    deleteLater();
}

} // namespace ZPControl
