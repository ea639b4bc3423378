#ifndef ZPCORE_ZPFORMLABEL_H
#define ZPCORE_ZPFORMLABEL_H

#include <zpcore/zpcore_global.h>

#include <QtWidgets/QLabel>

namespace ZPControl {

// A caption label of forms, in 14-pixel type.
class ZPCORE_EXPORT ZPFormLabel : public QLabel
{
    Q_OBJECT

public:
    ZPFormLabel(const QString &text, QWidget *parent);
    ~ZPFormLabel() override;
};

} // namespace ZPControl

#endif // ZPCORE_ZPFORMLABEL_H
