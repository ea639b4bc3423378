#ifndef ZPCORE_ZPCHECKBOX_H
#define ZPCORE_ZPCHECKBOX_H

#include <zpcore/zpcore_global.h>

#include <QtWidgets/QCheckBox>

namespace ZPControl {

// A check box with a 15 x 15 image indicator in three states and 14-pixel
// text.
class ZPCORE_EXPORT ZPCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    explicit ZPCheckBox(QWidget *parent = nullptr);
    ~ZPCheckBox() override;
};

} // namespace ZPControl

#endif // ZPCORE_ZPCHECKBOX_H
