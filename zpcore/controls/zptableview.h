#ifndef ZPCORE_ZPTABLEVIEW_H
#define ZPCORE_ZPTABLEVIEW_H

#include <zpcore/zpcore_global.h>

#include <QtWidgets/QTableView>

#include <memory>

namespace ZPControl {

class TableOverlay;
class ZPScrollBar;

// A read-only table view without headers or grid, with tall rows, a fixed
// scroll step per wheel turn, the library's scroll bars and loading and error
// overlays.
class ZPCORE_EXPORT ZPTableView : public QTableView
{
    Q_OBJECT

public:
    explicit ZPTableView(QWidget *parent = nullptr);
    ~ZPTableView() override;

    void setErrorText(const QString &text);
    void setErrorVisible(const bool &visible);
    void setLoadingText(const QString &text);
    // The view takes no input while loading is shown.
    void setLoadingVisible(const bool &visible);
    // Shows rows 0 to count - 1 and the model's last row; hides the rows between.
    void setVisibleRowCount(int count);

public Q_SLOTS:
    // The view owns the widget from then on.
    void on_addTableItem(QModelIndex index, QWidget *item);

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    void initUI();

    std::unique_ptr<TableOverlay> overlay;
    ZPScrollBar *vBar = nullptr;
    ZPScrollBar *hBar = nullptr;
};

} // namespace ZPControl

#endif // ZPCORE_ZPTABLEVIEW_H
