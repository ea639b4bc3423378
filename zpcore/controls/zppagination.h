#ifndef ZPCORE_ZPPAGINATION_H
#define ZPCORE_ZPPAGINATION_H

#include <zpcore/zpcore_global.h>
#include <zpcore/controls/zpwidget.h>

#include <QtCore/QVector>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace ZPControl {

// A right-aligned page navigator: previous, up to six page numbers between
// ellipses, next. A click emits the page asked for; the window of numbers is
// redrawn when the host next gives the page count. The current and reference
// pages are shared by all navigators.
class ZPCORE_EXPORT ZPPagination : public ZPWidget
{
    Q_OBJECT

public:
    explicit ZPPagination(QWidget *parent = nullptr);
    ~ZPPagination() override;

    // A count of 0 or less is taken as 1.
    void setPageCount(int count);
    void restCurIndex();
    int pageIndex() const;

    static int _pageIndex;
    static int _lastPageIndex;

Q_SIGNALS:
    void indexButtonClicked(int index);
    void prevButtonClicked(int index);
    void nextButtonClicked(int index);

private Q_SLOTS:
    void on_indexButton_clicked();
    void on_prevButton_clicked();
    void on_nextButton_clicked();

private:
    void InitUI();
    // Redraws the window of page numbers (not a repaint).
    void update();
    void showWindow(int first);

    QPushButton *prevButton = nullptr;
    QPushButton *nextButton = nullptr;
    QLabel *leftEllipsis = nullptr;
    QLabel *rightEllipsis = nullptr;
    QHBoxLayout *rowLayout = nullptr;
    QVector<QPushButton *> pageButtons;
    int pageCount = 0;
};

} // namespace ZPControl

#endif // ZPCORE_ZPPAGINATION_H
