#ifndef ZPCORE_ZPSCROLLBAR_H
#define ZPCORE_ZPSCROLLBAR_H

#include <zpcore/zpcore_global.h>

#include <QtWidgets/QScrollBar>

namespace ZPControl {

// The library's 17-pixel vertical scroll bar with image arrows and handle,
// without a context menu.
class ZPCORE_EXPORT ZPScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit ZPScrollBar(QWidget *parent = nullptr);
    ~ZPScrollBar() override;
};

} // namespace ZPControl

#endif // ZPCORE_ZPSCROLLBAR_H
