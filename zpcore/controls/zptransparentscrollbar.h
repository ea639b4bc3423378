#ifndef ZPCORE_ZPTRANSPARENTSCROLLBAR_H
#define ZPCORE_ZPTRANSPARENTSCROLLBAR_H

#include <zpcore/zpcore_global.h>

#include <QtWidgets/QScrollBar>

namespace ZPControl {

// A slim 10-pixel vertical scroll bar, drawn on a Qt common style of its
// own whatever the application's style.
class ZPCORE_EXPORT ZPTransparentScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit ZPTransparentScrollBar(QWidget *parent = nullptr);
    ~ZPTransparentScrollBar() override;
};

} // namespace ZPControl

#endif // ZPCORE_ZPTRANSPARENTSCROLLBAR_H
