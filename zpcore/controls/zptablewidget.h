#ifndef ZPCORE_ZPTABLEWIDGET_H
#define ZPCORE_ZPTABLEWIDGET_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QPersistentModelIndex>
#include <QtGui/QBrush>
#include <QtWidgets/QTableWidget>

#include <memory>

namespace ZPControl {

class TableOverlay;

// A read-only table whose rows light up under the mouse, with a separator
// line under every row and loading and error overlays the host switches.
class ZPCORE_EXPORT ZPTableWidget : public QTableWidget
{
    Q_OBJECT

public:
    // Item roles of the hover: the saved background, and whether the row is lit.
    static const int _oldBackgroundRole = 1500;
    static const int hoverRole = 1501;

    explicit ZPTableWidget(QWidget *parent = nullptr);
    ~ZPTableWidget() override;

    // Hides a widget already in the cell before Qt replaces and deletes it.
    void setCellWidget(int row, int column, QWidget *widget);
    // Deletes every cell widget later; items and rows stay.
    void clearWidgets();

    void setErrorText(const QString &text);
    void setErrorVisible(const bool &visible);
    void setLoadingText(const QString &text);
    void setLoadingVisible(const bool &visible);

protected:
    // Installed by the host on the horizontal header's viewport, it clears the
    // highlight when the mouse moves from the rows onto the header.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // The rows' area paints the table's background itself, so that scrolling
    // moves the rows' pixels and repaints only what does not move with them.
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void clearHover();
    void updateHoverBackground();
    void updateRowLine(int row);
    QRegion backgroundShowingThrough() const;

    // The lit row, followed through rows inserted, removed or sorted while
    // it is lit; invalid (row -1) when no row is lit.
    QPersistentModelIndex currentHoverRow;
    int targetHoverRow = -1;
    QBrush hoverBrush;
    std::unique_ptr<TableOverlay> overlay;
};

} // namespace ZPControl

#endif // ZPCORE_ZPTABLEWIDGET_H
