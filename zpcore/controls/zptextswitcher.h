#ifndef ZPCORE_ZPTEXTSWITCHER_H
#define ZPCORE_ZPTEXTSWITCHER_H

#include <zpcore/zpcore_global.h>

#include <QtWidgets/QCheckBox>

namespace ZPControl {

// An on/off switch with a 58 x 25 image on which the word for the current
// state is painted.
class ZPCORE_EXPORT ZPTextSwitcher : public QCheckBox
{
    Q_OBJECT

public:
    explicit ZPTextSwitcher(QWidget *parent = nullptr);
    ~ZPTextSwitcher() override;

    // The words painted on the switch; shown from the next repaint. The
    // check box's own label text is left alone.
    void setText(const QString &checkedText, const QString &uncheckedText);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString checkedText;
    QString uncheckedText;
};

} // namespace ZPControl

#endif // ZPCORE_ZPTEXTSWITCHER_H
