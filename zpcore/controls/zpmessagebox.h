#ifndef ZPCORE_ZPMESSAGEBOX_H
#define ZPCORE_ZPMESSAGEBOX_H

#include <zpcore/zpcore_global.h>
#include <zpcore/controls/zpdialog.h>

#include <QtCore/QStringList>

class QHBoxLayout;
class QLabel;

namespace ZPControl {

// The library's modal message box: an icon and a text above a right-aligned
// row of buttons. It deletes itself once it is closed, however that happens.
class ZPCORE_EXPORT ZPMessageBox : public ZPDialog
{
    Q_OBJECT

public:
    explicit ZPMessageBox(QWidget *parent = nullptr);
    ~ZPMessageBox() override;

    // Run a box modally; the index of the pressed button, -1 when the box was
    // closed otherwise. The first button has the focus; a button labelled
    // "确定" carries the OK icon.
    static int information(const QString &title, const QString &text, const QStringList &buttons);
    // The same with a small grey information icon instead of the warning.
    static int information_shortString(const QString &title, const QString &text, const QStringList &buttons);

    // A small icon at the text's top left instead of the warning icon.
    void setIcon(QString path);
    void setInfoText(const QString &text);
    QHBoxLayout *actionLayout();
    int buttonIndex();

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private Q_SLOTS:
    void on_button_clicked();

private:
    static int run(const QString &title, const QString &text, const QStringList &buttons, bool shortString);

    QLabel *infoLabel;
    QHBoxLayout *m_actionLayout;
    int m_buttonIndex = -1;
};

} // namespace ZPControl

#endif // ZPCORE_ZPMESSAGEBOX_H
