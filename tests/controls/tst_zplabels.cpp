/*
 * Drives label, loading and container widgets in real windows and judges them by their signals,
 * style sheets, sizes and rendered pixels. Each test builds its own widgets and waits until their
 * window is exposed before it sends input or renders, because layout and painting need a shown
 * window. Sizes and movie frames that change through the event loop are polled with the QTRY
 * macros, while state that a call sets directly is compared at once. The tests share no widgets;
 * the application style sheet used by formLabel() is global and is cleared again at its end.
 */
#include "widgettest.h"

#include <zpcore/controls/stylesheets.h>
#include <zpcore/controls/zpformlabel.h>
#include <zpcore/controls/zpinfolabel.h>
#include <zpcore/controls/zplabel.h>
#include <zpcore/controls/zploading.h>
#include <zpcore/controls/zpwidget.h>

#include <QtGui/QMovie>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

using namespace ZPControl;

namespace {

// Records the presses that reach it.
class PressCounter : public QWidget
{
public:
    int presses = 0;

protected:
    // Qt hands a press that a child ignores on to its parent, so a count of 0 means the child kept
    // the press. The base handler is not called, which leaves the event accepted and stops it
    // here.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// Without a match left stays INT_MAX and right stays -1, so left > right marks an empty result. A
// single match at x = 7 sets both to 7.
struct Bounds {
    int left = INT_MAX;
    int right = -1;
    int count = 0;
};

// Where pixels close to color lie.
Bounds pixelsLike(const QImage &image, const QColor &color, int tolerance)
{
    Bounds b;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            // Translucent pixels are skipped: their final colour depends on what lies beneath
            // them, so they can't be matched reliably.
            if (c.alpha() == 255 && ZPTest::near(c, color, tolerance)) {
                b.left = qMin(b.left, x);
                b.right = qMax(b.right, x);
                ++b.count;
            }
        }
    }
    return b;
}

} // namespace

class tst_ZPLabels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clickable_data();
    void clickable();
    void widgetPaintsItsStyleSheet();
    void loading();
    void infoLabelLooks_data();
    void infoLabelLooks();
    void infoLabelHidesAndShowsAgain();
    void formLabel();
};

void tst_ZPLabels::clickable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("button");
    // Two kinds times three buttons make six rows. The button travels as an int and is cast back
    // in clickable().
    for (const char *kind : {"ZPLabel", "ZPWidget"}) {
        QTest::addRow("%s, left button", kind) << kind << int(Qt::LeftButton);
        QTest::addRow("%s, right button", kind) << kind << int(Qt::RightButton);
        QTest::addRow("%s, middle button", kind) << kind << int(Qt::MiddleButton);
    }
}

void tst_ZPLabels::clickable()
{
    QFETCH(QString, kind);
    QFETCH(int, button);

    PressCounter parent;
    QWidget *widget = nullptr;
    if (kind == QLatin1String("ZPLabel")) {
        auto *label = new ZPLabel(&parent);
        // Link text gives QLabel a use of its own for mouse input, so these rows also check that
        // clicked() still arrives and the press stays in the label.
        label->setText(QStringLiteral("<a href='x'>link</a>"));
        widget = label;
    } else {
        widget = new ZPWidget(&parent);
    }
    widget->resize(60, 20);
    parent.resize(100, 40);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // The string form of the signal is needed because widget is a plain QWidget pointer, which has
    // no clicked(); the lookup goes by the object's real class at run time.
    QSignalSpy clicked(widget, SIGNAL(clicked()));
    QTest::mousePress(widget, Qt::MouseButton(button), Qt::NoModifier, QPoint(5, 5));
    // Checked between press and release: the signal is due on the press already, whichever button
    // it was.
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(parent.presses, 0);
    // Balances the press, so that no button counts as held down when the next row starts.
    QTest::mouseRelease(widget, Qt::MouseButton(button), Qt::NoModifier, QPoint(5, 5));
}

// A QWidget subclass doesn't paint a style sheet background by itself; it needs a
// styled-background attribute or a paint handler that draws it. This test fails if ZPWidget loses
// that support.
void tst_ZPLabels::widgetPaintsItsStyleSheet()
{
    QWidget window;
    auto *widget = new ZPWidget(&window);
    widget->setStyleSheet(QStringLiteral("background:#336699; border:1px solid #ff0000"));
    widget->setGeometry(10, 10, 50, 30);
    window.resize(80, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage look = ZPTest::render(widget);
    // The widget is 50 by 30, so columns run from 0 to 49. The probes at x = 0, x = 49 and y = 0
    // hit the one-pixel border, and (1, 1) is the first pixel inside it.
    ZP_COMPARE_COLOR(QColor(look.pixel(0, 15)), QColor("#ff0000"), 0);
    ZP_COMPARE_COLOR(QColor(look.pixel(49, 15)), QColor("#ff0000"), 0);
    ZP_COMPARE_COLOR(QColor(look.pixel(25, 0)), QColor("#ff0000"), 0);
    ZP_COMPARE_COLOR(QColor(look.pixel(25, 15)), QColor("#336699"), 0);
    ZP_COMPARE_COLOR(QColor(look.pixel(1, 1)), QColor("#336699"), 0);
}

void tst_ZPLabels::loading()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *plain = new ZPLoading;
    auto *withText = new ZPLoading;
    withText->setText(QStringLiteral("Loading the software list"));
    layout->addWidget(plain);
    layout->addWidget(withText);
    window.resize(240, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QMovie *movie = plain->findChild<QMovie *>();
    QVERIFY(movie);
    QCOMPARE(movie->fileName(), QStringLiteral("://resources/images/loading_20.gif"));
    QCOMPARE(movie->format(), QByteArray("gif"));
    QCOMPARE(movie->state(), QMovie::Running);
    QCOMPARE(movie->frameCount(), 16);
    // Frames advance on a timer, so the event loop has to run before the number can leave 0.
    QTRY_VERIFY(movie->currentFrameNumber() > 0);

    const QList<QLabel *> labels = withText->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 2);
    // The order in which findChildren() returns the labels is not relied on; the one that carries
    // a movie is the animation, the other the text.
    QLabel *movieLabel = labels.at(0)->movie() ? labels.at(0) : labels.at(1);
    QLabel *textLabel = labels.at(0)->movie() ? labels.at(1) : labels.at(0);
    QCOMPARE(textLabel->text(), QStringLiteral("Loading the software list"));
    // The text starts at least 20 pixels to the right of the animation's left edge.
    QVERIFY(textLabel->x() > movieLabel->x() + 19);
    QCOMPARE(movieLabel->x(), 0);

    // A second text replaces the first.
    withText->setText(QStringLiteral("Almost there"));
    // The count stays at two because the existing label is reused, which also keeps textLabel
    // valid for the next check.
    QCOMPARE(withText->findChildren<QLabel *>().size(), 2);
    QCOMPARE(textLabel->text(), QStringLiteral("Almost there"));

    // Hidden, the animation goes on.
    window.hide();
    // Compared for difference, not for growth: with 16 frames the number falls from 15 back to 0
    // when the movie loops.
    const int frame = movie->currentFrameNumber();
    QTRY_VERIFY(movie->currentFrameNumber() != frame);
    window.show();
    ZPTest::saveScreenshot(ZPTest::render(&window), QStringLiteral("loading"));
}

void tst_ZPLabels::infoLabelLooks_data()
{
    // The look column names the method to call; infoLabelLooks() turns it into the call and treats
    // any name it doesn't compare against as showSuccessInfo().
    QTest::addColumn<QString>("look");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("text");
    QTest::newRow("error") << "showInfo" << "message_error.png" << QColor("#f00") << "Wrong password";
    QTest::newRow("information") << "showNormalInfo" << "message_infomation.png" << QColor("#007aa8")
                                 << "Checking for updates";
    QTest::newRow("success") << "showSuccessInfo" << "message_success.png" << QColor("#00ac08") << "Settings saved";
}

void tst_ZPLabels::infoLabelLooks()
{
    QFETCH(QString, look);
    QFETCH(QString, icon);
    QFETCH(QColor, color);
    QFETCH(QString, text);

    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *info = new ZPInfoLabel;
    layout->addWidget(info);
    layout->addStretch();
    window.resize(300, 40);
    // These are the defaults before the first message: no style sheet, links usable by mouse only,
    // and no context menu.
    QVERIFY(info->styleSheet().isEmpty());
    QCOMPARE(info->textInteractionFlags(), Qt::LinksAccessibleByMouse);
    QCOMPARE(info->contextMenuPolicy(), Qt::NoContextMenu);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    if (look == QLatin1String("showInfo"))
        info->showInfo(text);
    else if (look == QLatin1String("showNormalInfo"))
        info->showNormalInfo(text);
    else
        info->showSuccessInfo(text);
    QCOMPARE(info->text(), text);
    QVERIFY(info->styleSheet().startsWith(QLatin1String("background:no-repeat left center; padding-left:16px; max-width:0;")));
    // The style sheet begins with a maximum width of 0, so the label has to be widened after that;
    // the layout applies the new width through the event loop, hence the polling.
    QTRY_VERIFY(info->width() > 40);
    QVERIFY(info->width() <= 1000);

    const QImage image = ZPTest::render(info);
    ZPTest::saveScreenshot(image, QStringLiteral("info-label-") + QTest::currentDataTag());
    // The icon at the left edge, vertically centred.
    const QImage expected = QImage(QStringLiteral("://resources/images/") + icon).convertToFormat(QImage::Format_ARGB32);
    // Integer division rounds down: a 16-pixel icon in a label 23 pixels high would start at row
    // 3.
    const int top = (info->height() - expected.height()) / 2;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            // Only fully opaque icon pixels can be compared with tolerance 0, as the others are
            // blended with the background.
            if (qAlpha(expected.pixel(x, y)) == 255)
                ZP_COMPARE_COLOR(QColor(image.pixel(x, top + y)), QColor(expected.pixel(x, y)), 0);
        }
    }
    // The text in the look's colour, from 16 pixels on.
    const Bounds textPixels = pixelsLike(image.copy(16, 0, image.width() - 16, image.height()), color, 40);
    // The icon's 16 columns were cut off first, so an icon in the same colour can't stand in for
    // missing text. The low count and the tolerance of 40 allow for smoothed glyph edges.
    QVERIFY(textPixels.count > 10);
}

void tst_ZPLabels::infoLabelHidesAndShowsAgain()
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *info = new ZPInfoLabel;
    auto *after = new QLabel(QStringLiteral("after"));
    layout->addWidget(info);
    layout->addWidget(after);
    layout->addStretch();
    window.resize(300, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    info->showInfo(QStringLiteral("Something went wrong"));
    QTRY_VERIFY(info->width() > 40);
    info->hideInfo();
    QCOMPARE(info->text(), QString());
    // The limit drops to 0 within the call, whereas the actual width follows only once the layout
    // has run.
    QCOMPARE(info->maximumWidth(), 0);
    QTRY_COMPARE(info->width(), 0);
    info->showSuccessInfo(QStringLiteral("Saved"));
    QTRY_VERIFY(info->width() > 20);
    // 1000 pixels of text beside the icon's 16.
    QCOMPARE(info->maximumWidth(), 1016);
    const QImage image = ZPTest::render(info);
    QVERIFY(pixelsLike(image.copy(16, 0, image.width() - 16, image.height()), QColor("#00ac08"), 40).count > 5);
    // No event loop runs between this hide and the next show, so the later call must win and no
    // delayed effect of the hide may collapse the label.
    info->hideInfo();
    info->showInfo(QStringLiteral("Again"));
    QTRY_VERIFY(info->width() > 20);
}

void tst_ZPLabels::formLabel()
{
    // Set before the labels exist, so both are styled by the same sheet and differ only by their
    // class.
    qApp->setStyleSheet(ZPCore::Stylesheets::initial);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *form = new ZPFormLabel(QStringLiteral("User name"), &window);
    auto *plain = new QLabel(QStringLiteral("User name"));
    layout->addWidget(form);
    layout->addWidget(plain);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(form->text(), QStringLiteral("User name"));
    // QFontInfo reports the font really in use; QFont::pixelSize() would give -1 for a font set in
    // points.
    QCOMPARE(QFontInfo(form->font()).pixelSize(), 14);
    QCOMPARE(QFontInfo(plain->font()).pixelSize(), 12);
    ZPTest::saveScreenshot(ZPTest::render(&window), QStringLiteral("form-label"));
    // The sheet applies to the whole application and would otherwise restyle widgets created
    // later.
    qApp->setStyleSheet(QString());
}

ZPTEST_WIDGET_MAIN(tst_ZPLabels)
#include "tst_zplabels.moc"
