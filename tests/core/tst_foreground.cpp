/*
 * Checks that CommonFunc::setForegroundWindow activates another window of this process with one
 * Alt press and release, and that a handle of no window changes nothing and sends no key. An
 * AltRecorder installed on the QWindow objects collects the key events, and the tests poll for
 * activation because the window system reports it later. They need a desktop that really exposes
 * and activates windows.
 */
#include <zpcore/core/commonfunc.h>

#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

using ZPCore::CommonFunc;

namespace {

// Records the Alt key events a window receives.
class AltRecorder : public QObject
{
public:
    QStringList events;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
                && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Alt)
            events.append(event->type() == QEvent::KeyPress ? QStringLiteral("press") : QStringLiteral("release"));
        // The event is only watched; returning true would keep it from the window.
        return false;
    }
};

HWND handleOf(QWidget *widget)
{
    return reinterpret_cast<HWND>(ULONG_PTR(widget->winId()));
}

} // namespace

class tst_Foreground : public QObject
{
    Q_OBJECT

private slots:
    void bringsAWindowToTheForeground();
    void notAWindow_data();
    void notAWindow();
};

void tst_Foreground::bringsAWindowToTheForeground()
{
    QWidget first;
    QWidget second;
    first.setGeometry(50, 50, 300, 200);
    second.setGeometry(100, 100, 300, 200);
    first.show();
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&first));
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    first.activateWindow();
    QTRY_VERIFY(first.isActiveWindow());

    AltRecorder recorder;
    // Activation can move between press and release, so one recorder listens at both windows and
    // keeps a single order of events. The first window is already active here, which gives
    // focusWindow() a window to return.
    QGuiApplication::focusWindow()->installEventFilter(&recorder);
    second.windowHandle()->installEventFilter(&recorder);
    CommonFunc::setForegroundWindow(handleOf(&second));
    QTRY_VERIFY(second.isActiveWindow());
    QVERIFY(!first.isActiveWindow());
    // Alt went down and up again: nothing is left pressed.
    QTRY_COMPARE(recorder.events, (QStringList{QStringLiteral("press"), QStringLiteral("release")}));

    CommonFunc::setForegroundWindow(handleOf(&first));
    QTRY_VERIFY(first.isActiveWindow());
}

void tst_Foreground::notAWindow_data()
{
    QTest::addColumn<quintptr>("handle");

    QTest::newRow("null") << quintptr(0);
    QTest::newRow("no window of this process") << quintptr(0x7fffff01);
}

void tst_Foreground::notAWindow()
{
    QFETCH(quintptr, handle);

    QWidget only;
    only.show();
    QVERIFY(QTest::qWaitForWindowExposed(&only));
    only.activateWindow();
    QTRY_VERIFY(only.isActiveWindow());
    AltRecorder recorder;
    only.windowHandle()->installEventFilter(&recorder);
    CommonFunc::setForegroundWindow(reinterpret_cast<HWND>(handle));
    // Nothing announces that no key was sent, so a stray event gets a fixed time to arrive.
    QTest::qWait(200);
    QVERIFY(recorder.events.isEmpty());
    QVERIFY(only.isActiveWindow());
}

QTEST_MAIN(tst_Foreground)

#include "tst_foreground.moc"
