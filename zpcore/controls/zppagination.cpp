/*
 * Keeps a row of six reusable number buttons and relabels them to show the part of the page range
 * around the current page. Click slots only move the shared indices and emit a signal; nothing is
 * redrawn until the host answers with setPageCount() or restCurIndex(), which call update(). That
 * method picks the window of numbers, the ellipses and the enabled buttons, using _lastPageIndex
 * to tell forward from backward movement.
 */
#include "zppagination.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace ZPControl {

namespace {

constexpr int buttonCount = 6;

} // namespace

int ZPPagination::_pageIndex = 1;
int ZPPagination::_lastPageIndex = 1;

ZPPagination::ZPPagination(QWidget *parent)
    : ZPWidget(parent)
{
    _pageIndex = 1;
    InitUI();
    prevButton->setEnabled(false);
}

ZPPagination::~ZPPagination() = default;

void ZPPagination::InitUI()
{
    prevButton = new QPushButton(QStringLiteral("上一页"));
    prevButton->setObjectName(QStringLiteral("prevButton"));
    // The controls stay hidden until the first update() decides what to show.
    prevButton->hide();
    connect(prevButton, &QPushButton::clicked, this, &ZPPagination::on_prevButton_clicked);
    nextButton = new QPushButton(QStringLiteral("下一页"));
    nextButton->setObjectName(QStringLiteral("nextButton"));
    nextButton->hide();
    connect(nextButton, &QPushButton::clicked, this, &ZPPagination::on_nextButton_clicked);
    leftEllipsis = new QLabel(QStringLiteral("..."));
    leftEllipsis->hide();
    rightEllipsis = new QLabel(QStringLiteral("..."));
    rightEllipsis->hide();

    rowLayout = new QHBoxLayout(this);
    rowLayout->setAlignment(Qt::AlignRight);
    rowLayout->setSpacing(5);
    rowLayout->addWidget(prevButton);
    rowLayout->addWidget(leftEllipsis);
    for (int i = 1; i <= buttonCount; ++i) {
        auto *button = new QPushButton(QString::number(i));
        button->setObjectName(QStringLiteral("pageButton"));
        button->hide();
        connect(button, &QPushButton::clicked, this, &ZPPagination::on_indexButton_clicked);
        rowLayout->addWidget(button);
        pageButtons.append(button);
    }
    rowLayout->addWidget(rightEllipsis);
    rowLayout->addWidget(nextButton);
}

void ZPPagination::setPageCount(int count)
{
    pageCount = count > 0 ? count : 1;
    update();
}

void ZPPagination::restCurIndex()
{
    _pageIndex = 1;
    update();
}

int ZPPagination::pageIndex() const
{
    return _pageIndex;
}

void ZPPagination::on_indexButton_clicked()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
    _pageIndex = button->text().toInt();
    // The fourth number is the reference for the direction: in a window of 8 to 13, clicking 12
    // moves forwards from 11 and clicking 9 moves backwards.
    _lastPageIndex = pageButtons.at(3)->text().toInt();
    Q_EMIT indexButtonClicked(_pageIndex);
}

void ZPPagination::on_prevButton_clicked()
{
    _lastPageIndex = _pageIndex;
    // The lower bound comes from update(), which disables this button on page 1.
    _pageIndex = _pageIndex - 1;
    Q_EMIT prevButtonClicked(_pageIndex);
}

void ZPPagination::on_nextButton_clicked()
{
    _lastPageIndex = _pageIndex;
    _pageIndex = _pageIndex + 1;
    Q_EMIT nextButtonClicked(_pageIndex);
}

void ZPPagination::showWindow(int first)
{
    for (int i = 0; i < buttonCount; ++i)
        pageButtons.at(i)->setText(QString::number(first + i));
}

void ZPPagination::update()
{
    const int pages = pageCount;
    const int cur = _pageIndex;
    const int last = _lastPageIndex;

    for (QPushButton *button : qAsConst(pageButtons))
        button->hide();
    rightEllipsis->hide();

    if (pages <= 1) {
        showWindow(1);
        pageButtons.at(0)->show();
        leftEllipsis->hide();
    } else if (pages <= buttonCount) {
        showWindow(1);
        prevButton->show();
        nextButton->show();
        for (int i = 0; i < pages; ++i)
            pageButtons.at(i)->show();
        leftEllipsis->hide();
    } else {
        prevButton->show();
        nextButton->show();
        for (QPushButton *button : qAsConst(pageButtons))
            button->show();
        // Pages 1 to 5 share the window 1 to 6.
        if (cur < buttonCount) {
            showWindow(1);
            leftEllipsis->hide();
            rightEllipsis->show();
        } else if (pages - cur < buttonCount - 1) {
            // Near the end the window holds the last six pages: with 20 pages, a current page of
            // 16 to 20 gives 15 to 20.
            showWindow(pages - buttonCount + 1);
            leftEllipsis->show();
        } else {
            // In the middle the window leans towards the movement: going from 9 to 10 gives 8 to
            // 13, going from 11 to 10 gives 6 to 11. When both indices are equal the labels stay
            // as they are.
            if (cur > last) {
                showWindow(cur - 2);
                leftEllipsis->show();
            } else if (cur < last) {
                showWindow(cur - 4);
                leftEllipsis->show();
            }
            rightEllipsis->show();
        }
        // A sixth label of 6 means the window starts at page 1, so no pages are left out before
        // it.
        if (pageButtons.at(buttonCount - 1)->text() == QLatin1String("6"))
            leftEllipsis->hide();
    }

    if (cur == pages) {
        nextButton->setEnabled(false);
        if (cur != 1)
            prevButton->setEnabled(true);
    } else if (cur == 1) {
        nextButton->setEnabled(true);
        prevButton->setEnabled(false);
    } else {
        nextButton->setEnabled(true);
        prevButton->setEnabled(true);
    }

    // The current page's button is disabled, which marks it and stops a repeated request for the
    // same page.
    for (QPushButton *button : qAsConst(pageButtons))
        button->setEnabled(button->text().toInt() != cur);
}

} // namespace ZPControl
