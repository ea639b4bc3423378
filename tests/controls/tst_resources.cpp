/*
 * Checks the image collection and the style sheet compiled into the library against values written
 * out here. One table of names, sizes and kinds feeds the decoding, listing and storage tests and
 * the contact sheet, so an image added, dropped or renamed must be changed in the table too. Two
 * widget tests put the sheet on the whole application, show a small window, measure or sample it,
 * and take the sheet off at their end. The screenshots saved along the way are for looking at and
 * are not compared with anything.
 */
#include "widgettest.h"

#include <zpcore/controls/stylesheets.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDirIterator>
#include <QtCore/QRegularExpression>
#include <QtCore/QResource>
#include <QtGui/QImageReader>
#include <QtGui/QMovie>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

namespace {

// What decoding must yield: images() expects ARGB32 for Alpha, RGB32 for Opaque and Indexed8 for
// Palette, and for Animation a gif whose image has an alpha channel.
enum Kind { Alpha, Opaque, Palette, Animation };

struct ImageFile {
    QString name;
    QSize size;
    Kind kind;
};

// 53 files are written out and the rest built from name patterns, 113 in all. Names must match the
// collection letter for letter, odd spellings included, because onlyTheTableIsInTheCollection()
// compares the complete lists.
QList<ImageFile> imageTable()
{
    QList<ImageFile> files = {
        {"window_close.png", {16, 16}, Alpha},
        {"window_close_d.png", {16, 16}, Alpha},
        {"window_minimise.png", {16, 16}, Alpha},
        {"window_minimise_d.png", {16, 16}, Alpha},
        {"logo_16.png", {16, 16}, Alpha},
        {"logo_16_grey.png", {16, 16}, Alpha},
        {"logo_16_white.png", {16, 16}, Alpha},
        {"logo_64.png", {64, 64}, Alpha},
        {"message_error.png", {16, 17}, Alpha},
        {"message_infomation.png", {16, 17}, Alpha},
        {"message_infomation_grey.png", {16, 17}, Alpha},
        {"message_success.png", {16, 17}, Alpha},
        {"warning_48.png", {48, 48}, Alpha},
        {"warning_16.png", {16, 16}, Alpha},
        {"tip.png", {16, 16}, Palette},
        {"message_error_24.png", {24, 24}, Alpha},
        {"processing_24.png", {24, 24}, Alpha},
        {"infomation_48.png", {42, 41}, Alpha},
        {"error_64.png", {64, 64}, Alpha},
        {"tip1.png", {270, 31}, Alpha},
        {"button_ok.png", {16, 16}, Alpha},
        {"button_apply.png", {16, 16}, Alpha},
        {"button_backup.png", {16, 16}, Alpha},
        {"button_exchange.png", {16, 16}, Alpha},
        {"button_login.png", {16, 16}, Alpha},
        {"button_refresh.png", {16, 16}, Alpha},
        {"loading_12.gif", {12, 12}, Animation},
        {"loading_20.gif", {20, 20}, Animation},
        {"loading_64.gif", {64, 64}, Animation},
        {"scrollbar_border.png", {15, 49}, Alpha},
        {"scrollbar_up.png", {7, 5}, Alpha},
        {"scrollbar_down.png", {7, 5}, Alpha},
        {"scrollbar_handle.png", {7, 8}, Alpha},
        {"transparent_scrollbar_border.png", {10, 79}, Alpha},
        {"input_bg.png", {2000, 200}, Alpha},
        {"input_bg_focus.png", {2000, 200}, Alpha},
        {"input_bg_error.png", {2000, 200}, Alpha},
        {"combobox_arraw.png", {10, 6}, Alpha},
        {"combobox_arraw_disabled.png", {10, 6}, Alpha},
        {"spinbox_up.png", {7, 4}, Alpha},
        {"spinbox_down.png", {7, 4}, Alpha},
        {"menu_separator.png", {128, 2}, Alpha},
        {"menu_right_arrow.png", {8, 10}, Alpha},
        {"menu_bg.png", {29, 66}, Opaque},
        {"bullet_1.png", {4, 9}, Alpha},
        {"expander_collapsed.png", {4, 9}, Alpha},
        {"expander_expaneded.png", {9, 4}, Alpha},
        {"hseparator_1.png", {128, 2}, Opaque},
        {"group.png", {90, 22}, Palette},
        {"office2010.png", {24, 24}, Alpha},
        {"office2013.png", {24, 24}, Alpha},
        {"windows7.png", {24, 24}, Alpha},
        {"windows8.png", {24, 24}, Alpha},
    };
    // The empty look gives the bare name, such as checkbox_checked.png; 3 values by 4 looks make
    // 12 files.
    for (const char *value : {"checked", "unchecked", "indeterminate"}) {
        for (const char *look : {"", "_disabled", "_hover", "_pressed"})
            files.append({QStringLiteral("checkbox_%1%2.png").arg(value, look), {15, 15}, Alpha});
    }
    for (const char *value : {"checked", "unchecked"}) {
        for (const char *look : {"", "_disabled", "_hover"}) {
            files.append({QStringLiteral("switcher_%1%2.png").arg(value, look), {31, 21}, Alpha});
            files.append({QStringLiteral("textswitcher_%1%2.png").arg(value, look), {58, 25}, Alpha});
        }
    }
    // The numbering has gaps at 13 to 19, 37 to 38 and 44 to 48, hence the separate runs: 12 + 17
    // + 5 + 2 = 36 icons.
    QList<int> products;
    for (int n = 1; n <= 12; ++n)
        products << n;
    for (int n = 20; n <= 36; ++n)
        products << n;
    for (int n = 39; n <= 43; ++n)
        products << n;
    products << 49 << 50;
    for (const int n : products)
        files.append({QStringLiteral("product_icon_%1.png").arg(n), {24, 24}, Alpha});
    return files;
}

const QString imageFolder = QStringLiteral("://resources/images/");

} // namespace

class tst_Resources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void styleSheetText();
    void images_data();
    void images();
    void onlyTheTableIsInTheCollection();
    void storage_data();
    void storage();
    void collectionFormat();
    void animations_data();
    void animations();
    void errorStateOfALineEdit();
    void headerLabelIsThirtyPixelsHigh();
    void contactSheet();
};

// Pins the sheet as a whole by length and digest, so a deliberate edit needs both values renewed,
// and the count of closing braces if a rule comes or goes. A failed check ends the function, so a
// wrong length is reported before the digest is compared.
void tst_Resources::styleSheetText()
{
    const QString &sheet = ZPCore::Stylesheets::initial;
    QCOMPARE(sheet.size(), 2340);
    QCOMPARE(QCryptographicHash::hash(sheet.toLatin1(), QCryptographicHash::Sha256).toHex(),
             QByteArray("c6289100c984d4119858be7ff58551eadf8e75c32cc7449f788aa107b8cac16d"));
    QCOMPARE(sheet.count(QLatin1Char('}')), 20);
    QVERIFY(sheet.startsWith(QLatin1String("* {font-family:Microsoft YaHei; font-size:12px; color:#333}QMenu {")));
    QVERIFY(sheet.contains(QLatin1String("QTextEdit:disabled,  QPlainTextEdit:disabled {")));
    QVERIFY(sheet.contains(QLatin1String("qlineargradient(x1:0 y1:0, x2:0 y2:1, stop:0 #f3fbfe")));
}

void tst_Resources::images_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("kind");
    // The kind travels as an int, since QFETCH must name exactly the column's type and the enum is
    // not declared as a metatype.
    for (const ImageFile &file : imageTable())
        QTest::newRow(qPrintable(file.name)) << file.name << file.size << int(file.kind);
}

void tst_Resources::images()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(int, kind);

    // size() is asked before read(), so it is answered without decoding the picture; the decoded
    // image must then agree with it.
    QImageReader reader(imageFolder + name);
    QCOMPARE(reader.format(), kind == Animation ? QByteArray("gif") : QByteArray("png"));
    QCOMPARE(reader.size(), size);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
    // The pixel format follows from how the file is stored, so saving a palette image again as
    // true colour, or dropping an alpha channel, fails here even if the picture looks the same.
    switch (kind) {
    case Alpha:
        QCOMPARE(image.format(), QImage::Format_ARGB32);
        break;
    case Opaque:
        QCOMPARE(image.format(), QImage::Format_RGB32);
        break;
    case Palette:
        QCOMPARE(image.format(), QImage::Format_Indexed8);
        break;
    case Animation:
        QVERIFY(image.hasAlphaChannel());
        break;
    }
    // Every image shows something.
    bool drawn = false;
    // Both loop conditions test drawn, so the scan ends at the first pixel that is not fully
    // transparent. An image without alpha passes at its first pixel, which reads as alpha 255.
    for (int y = 0; y < image.height() && !drawn; ++y) {
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, y)) != 0;
    }
    QVERIFY(drawn);
}

// Works in both directions: a file missing from the collection and one missing from the table fail
// alike, and so does a name listed twice.
void tst_Resources::onlyTheTableIsInTheCollection()
{
    QStringList expected;
    for (const ImageFile &file : imageTable())
        expected << file.name;
    expected.sort();
    // The root is asked whether it contains the folder, not for an exact list, as Qt's own
    // resources can live there too.
    QCOMPARE(QDir(QStringLiteral(":/")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).contains("resources"), true);
    QCOMPARE(QDir(QStringLiteral(":/resources")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("images")});
    QStringList actual = QDir(imageFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    actual.sort();
    QCOMPARE(actual, expected);
    QVERIFY(QFileInfo(imageFolder + QStringLiteral("combobox_arraw.png")).exists());
    QVERIFY(!QFileInfo(imageFolder + QStringLiteral("Combobox_arraw.png")).exists());
}

void tst_Resources::storage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("compressed");
    for (const ImageFile &file : imageTable())
        QTest::newRow(qPrintable(file.name)) << file.name << file.name.startsWith(QLatin1String("input_bg"));
}

void tst_Resources::storage()
{
    QFETCH(QString, name);
    QFETCH(bool, compressed);
    const QResource resource(imageFolder + name);
    QVERIFY(resource.isValid());
    QCOMPARE(resource.compressionAlgorithm(), compressed ? QResource::ZlibCompression : QResource::NoCompression);
    // Format 1 keeps no file times.
    QVERIFY(!resource.lastModified().isValid());
    // Reading through QFile inflates the data, so its length must equal uncompressedSize(), while
    // resource.size() is the stored length, which has to be smaller for a compressed entry.
    QFile file(imageFolder + name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.size(), int(resource.uncompressedSize()));
    if (compressed)
        QVERIFY(resource.size() < bytes.size());
}

// The source generated for the collection registers and unregisters it in
// resource format 1.
void tst_Resources::collectionFormat()
{
    // The build supplies ZPCORE_AUTOGEN_DIR. Exactly one match is accepted: hasNext() must be true
    // before next() and false after it, so a second copy anywhere below the directory fails the
    // test.
    QDirIterator generated(QStringLiteral(ZPCORE_AUTOGEN_DIR), {QStringLiteral("qrc_zpcore.cpp")}, QDir::Files,
                           QDirIterator::Subdirectories);
    QVERIFY(generated.hasNext());
    QFile source(generated.next());
    QVERIFY(!generated.hasNext());
    QVERIFY(source.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(source.readAll());
    QStringList versions;
    QRegularExpressionMatchIterator match =
        QRegularExpression(QStringLiteral("int version = (\\d+);")).globalMatch(text);
    while (match.hasNext())
        versions << match.next().captured(1);
    QCOMPARE(versions, (QStringList{QStringLiteral("1"), QStringLiteral("1")}));
}

// The delay is the time a frame stays, in milliseconds: 21 frames of 20 make a turn of 420 ms, 16
// of 60 make 960, and 20 of 40 make 800.
void tst_Resources::animations_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("delay");
    QTest::newRow("loading_12.gif") << "loading_12.gif" << QSize(12, 12) << 21 << 20;
    QTest::newRow("loading_20.gif") << "loading_20.gif" << QSize(20, 20) << 16 << 60;
    QTest::newRow("loading_64.gif") << "loading_64.gif" << QSize(64, 64) << 20 << 40;
}

void tst_Resources::animations()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(int, frames);
    QFETCH(int, delay);

    QImageReader reader(imageFolder + name);
    QVERIFY(reader.supportsAnimation());
    QCOMPARE(reader.imageCount(), frames);
    QImage first;
    // Each read() moves on to the next frame and nextImageDelay() then refers to the frame just
    // read, so it must follow the read. Later frames are compared with the first, not with their
    // neighbour.
    for (int i = 0; i < frames; ++i) {
        const QImage frame = reader.read();
        QVERIFY2(!frame.isNull(), qPrintable(QStringLiteral("frame %1").arg(i)));
        QCOMPARE(frame.size(), size);
        QCOMPARE(reader.nextImageDelay(), delay);
        if (i == 0)
            first = frame;
        else
            QVERIFY2(frame != first, "the spinner moves");
    }
    QCOMPARE(reader.loopCount(), -1);

    QMovie movie(imageFolder + name, "gif");
    QVERIFY(movie.isValid());
    QCOMPARE(movie.frameCount(), frames);
}

void tst_Resources::errorStateOfALineEdit()
{
    qApp->setStyleSheet(ZPCore::Stylesheets::initial);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *plain = new QLineEdit;
    auto *error = new QLineEdit;
    layout->addWidget(plain);
    layout->addWidget(error);
    // Neither may take the focus, which has a look of its own.
    plain->setFocusPolicy(Qt::NoFocus);
    error->setFocusPolicy(Qt::NoFocus);
    window.resize(200, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The style sheet's property selectors are evaluated when a widget is polished, so a property
    // changed on a shown widget has no visible effect until it is unpolished and polished again.
    error->setProperty("state", "error");
    error->style()->unpolish(error);
    error->style()->polish(error);

    const QImage plainLook = ZPTest::render(plain);
    const QImage errorLook = ZPTest::render(error);
    const int middle = errorLook.height() / 2;
    ZP_COMPARE_COLOR(QColor(plainLook.pixel(0, middle)), QColor("#aaa"), 0);
    ZP_COMPARE_COLOR(QColor(errorLook.pixel(0, middle)), QColor("#e68585"), 0);
    ZP_COMPARE_COLOR(QColor(errorLook.pixel(errorLook.width() / 2, errorLook.height() - 1)), QColor("#e68585"), 0);
    // The error background's red shade along the top edge, where the plain
    // one is grey.
    const QColor errorTop(errorLook.pixel(errorLook.width() / 2, 1));
    const QColor plainTop(plainLook.pixel(plainLook.width() / 2, 1));
    // Red must lead green by more than 10 in the error edit; in the plain one the two may differ
    // by 2 at most, which counts as grey.
    QVERIFY2(errorTop.red() > errorTop.green() + 10, qPrintable(errorTop.name()));
    QVERIFY2(qAbs(plainTop.red() - plainTop.green()) <= 2, qPrintable(plainTop.name()));
    // The sheet opens with a rule giving 12px to everything, so 14 shows that a more specific rule
    // reaches the edit.
    QCOMPARE(QFontInfo(error->font()).pixelSize(), 14);

    QImage sheet(200, plainLook.height() + errorLook.height() + 4, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    // Each temporary painter ends with its statement, which lets the next one begin on the same
    // image.
    QPainter(&sheet).drawImage(0, 0, plainLook);
    QPainter(&sheet).drawImage(0, plainLook.height() + 4, errorLook);
    ZPTest::saveScreenshot(sheet, QStringLiteral("line-edit-plain-and-error"));
    // The sheet belongs to the application, not to window, and left in place it would style the
    // widgets of later tests.
    qApp->setStyleSheet(QString());
}

void tst_Resources::headerLabelIsThirtyPixelsHigh()
{
    qApp->setStyleSheet(ZPCore::Stylesheets::initial);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *header = new QLabel(QStringLiteral("Header"));
    header->setObjectName(QStringLiteral("headerLabel"));
    auto *plain = new QLabel(QStringLiteral("Plain"));
    layout->addWidget(header);
    // The stretch of 1 hands the spare height to plain, so the header's 30 pixels come from its
    // own size limits and not from sharing out the window.
    layout->addWidget(plain, 1);
    window.resize(200, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(header->height(), 30);
    QCOMPARE(header->alignment() & Qt::AlignVertical_Mask, Qt::AlignTop);
    QCOMPARE(QFontInfo(header->font()).pixelSize(), 18);
    QCOMPARE(QFontInfo(plain->font()).pixelSize(), 12);
    qApp->setStyleSheet(QString());
}

// Every image on one sheet, magnified, on light and dark ground.
void tst_Resources::contactSheet()
{
    const QList<ImageFile> files = imageTable();
    const int cell = 80;
    const int columns = 12;
    // The division rounds up to give a partly filled last row its height: (113 + 11) / 12 = 10
    // rows, a sheet of 960 by 800.
    QImage sheet(columns * cell, ((files.size() + columns - 1) / columns) * cell, QImage::Format_ARGB32);
    sheet.fill(QColor("#d8d8d8"));
    QPainter painter(&sheet);
    for (int i = 0; i < files.size(); ++i) {
        const QImage image(imageFolder + files.at(i).name);
        const QRect box((i % columns) * cell + 4, (i / columns) * cell + 4, cell - 8, cell - 8);
        painter.fillRect(box, (i % 2) ? QColor("#f7f7f7") : QColor("#5b7385"));
        QSize shown = image.size();
        // Doubles while the result still fits the box of 72: 16 goes to 32 and then 64, and stops
        // because 128 would not fit.
        while (shown.width() * 2 <= box.width() && shown.height() * 2 <= box.height())
            shown *= 2;
        // Larger images shrink to the box with their proportions kept: 2000 by 200 becomes 72 by
        // 7.
        if (shown.width() > box.width() || shown.height() > box.height())
            shown.scale(box.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(box.topLeft(), shown), image);
    }
    painter.end();
    ZPTest::saveScreenshot(sheet, QStringLiteral("images"));
}

ZPTEST_WIDGET_MAIN(tst_Resources)
#include "tst_resources.moc"
