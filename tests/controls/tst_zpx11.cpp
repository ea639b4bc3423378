#include "widgettest.h"

#include <zpcore/controls/guifunc.h>
#include <zpcore/controls/zpdialog.h>
#include <zpcore/controls/zpmenu.h>
#include <zpcore/controls/zptablewidget.h>
#include <zpcore/platform/windowmessages.h>

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QDialog>

// Runs on a real X server (Xvfb, one 1920 x 1040 screen, no window manager):
// screens, the pointer and window positions are the window system's.
class X11Test : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void desktopRect();
    void centerWindow_data();
    void centerWindow();
    void hitTestWithThePointer_data();
    void hitTestWithThePointer();
    void dragMovesTheWindow();
    void menuOpensSixPixelsHigher();
    void tableRowFollowsThePointer();
};

void X11Test::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1040));
}

void X11Test::desktopRect()
{
    QCursor::setPos(300, 200);
    QTRY_COMPARE(QCursor::pos(), QPoint(300, 200));
    QCOMPARE(ZPCore::GuiFunc::desktopRect(), QRect(0, 0, 1920, 1040));
}

void X11Test::centerWindow_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("400 x 301") << QSize(400, 301) << QPoint(760, 370);
    QTest::newRow("401 x 300") << QSize(401, 300) << QPoint(760, 370);
    QTest::newRow("1920 x 1040") << QSize(1920, 1040) << QPoint(0, 0);
}

void X11Test::centerWindow()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, expected);
    QDialog dialog;
    dialog.setWindowFlags(Qt::FramelessWindowHint);
    dialog.setFixedSize(size);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.frameGeometry().size(), size);
    ZPCore::GuiFunc::centerWindow(&dialog);
    QTRY_COMPARE(dialog.pos(), expected);
}

void X11Test::hitTestWithThePointer_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("caption");
    QTest::newRow("row 34") << 34 << true;
    QTest::newRow("row 35") << 35 << false;
}

void X11Test::hitTestWithThePointer()
{
    QFETCH(int, row);
    QFETCH(bool, caption);

    struct Dialog : ZPControl::ZPDialog {
        bool hitTest(long *result)
        {
            MSG message{};
            message.message = WM_NCHITTEST;
            return nativeEvent(ZP_NATIVE_MSG_EVENT_TYPE, &message, result);
        }
    } dialog;
    dialog.setTitleHeight(50);
    dialog.setGeometry(200, 150, 320, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint global = dialog.mapToGlobal(QPoint(100, row));
    QCursor::setPos(global);
    QTRY_COMPARE(QCursor::pos(), global);
    long result = 0;
    QCOMPARE(dialog.hitTest(&result), caption);
    if (caption)
        QCOMPARE(result, long(HTCAPTION));
}

// Without a window manager the window system offers no move of its own: the
// dialog follows the pointer.
void X11Test::dragMovesTheWindow()
{
    ZPControl::ZPDialog dialog;
    dialog.setGeometry(200, 150, 320, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint start = dialog.pos();
    const QPoint press(80, 20);
    QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, press);
    QMouseEvent move(QEvent::MouseMove, press + QPoint(40, 25), dialog.mapToGlobal(press) + QPoint(40, 25),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &move);
    QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, press + QPoint(40, 25));
    QTRY_COMPARE(dialog.pos(), start + QPoint(40, 25));
    ZPTest::saveScreenshot(dialog.grab().toImage(), QStringLiteral("dialog-on-x11"));
}

void X11Test::menuOpensSixPixelsHigher()
{
    ZPControl::ZPMenu menu;
    menu.addAction(QStringLiteral("Open"));
    menu.popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QTRY_COMPARE(menu.pos(), QPoint(100, 94));
    menu.close();
}

// Rows light up from the window system's own motion and leave events.
void X11Test::tableRowFollowsThePointer()
{
    ZPControl::ZPTableWidget table;
    table.setWindowFlags(Qt::FramelessWindowHint);
    table.setRowCount(6);
    table.setColumnCount(2);
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 2; ++column)
            table.setItem(row, column, new QTableWidgetItem(QStringLiteral("%1/%2").arg(row).arg(column)));
    table.setLoadingVisible(false);
    table.setGeometry(200, 200, 400, 400);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    auto litRow = [&table] {
        for (int row = 0; row < table.rowCount(); ++row)
            if (table.item(row, 0)->data(ZPControl::ZPTableWidget::hoverRole).toBool())
                return row;
        return -1;
    };
    for (int row : {1, 4, 2}) {
        QCursor::setPos(table.viewport()->mapToGlobal(QPoint(50, row * 45 + 20)));
        QTRY_COMPARE(litRow(), row);
    }
    QCursor::setPos(900, 900);
    QTRY_COMPARE(litRow(), -1);
}

ZPTEST_WIDGET_MAIN(X11Test)
#include "tst_zpx11.moc"
