#ifndef ZPCORE_ZPSWITCHER_H
#define ZPCORE_ZPSWITCHER_H

#include <zpcore/zpcore_global.h>

#include <QtWidgets/QCheckBox>

namespace ZPControl {

// An on/off switch: a check box whose indicator is a 31 x 21 image.
class ZPCORE_EXPORT ZPSwitcher : public QCheckBox
{
    Q_OBJECT

public:
    explicit ZPSwitcher(QWidget *parent = nullptr);
    ~ZPSwitcher() override;
};

} // namespace ZPControl

#endif // ZPCORE_ZPSWITCHER_H
