#ifndef ZPCORE_ZPSCROLLAREA_H
#define ZPCORE_ZPSCROLLAREA_H

#include <zpcore/zpcore_global.h>

#include <QtWidgets/QScrollArea>

namespace ZPControl {

// A scroll area whose viewport margins can be set from outside.
class ZPCORE_EXPORT ZPScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    explicit ZPScrollArea(QWidget *parent = nullptr);
    ~ZPScrollArea() override;

    virtual void setViewportMargins(int left, int top, int right, int bottom);
};

} // namespace ZPControl

#endif // ZPCORE_ZPSCROLLAREA_H
