// Draws the library's PNG images into the folder given on the command line.
// Everything is shapes and gradients (no text), so the result does not depend
// on the fonts of the machine that runs it.

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTextStream>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>

#include <cmath>
#include <functional>

namespace {

// Set once by main() before the first image is drawn; save() resolves each name against it.
QDir outputDir;
// Failed writes are counted instead of ending the run, so one bad image does not keep the others
// from being drawn. main() turns the count into the exit code.
int failures = 0;

// The pixel format an image is converted to before writing: with its alpha channel as drawn,
// without one, or with a colour table.
enum class Kind { Alpha, Opaque, Palette };

// The image is taken by value, so the conversion touches only this copy and the caller can go on
// using its own in full colour.
void save(const QString &name, QImage image, Kind kind = Kind::Alpha)
{
    // RGB32 has no alpha channel, so an image saved this way should have a ground painted over its
    // whole canvas. The flags of the indexed conversion ask for nearest colours rather than a
    // dither pattern.
    if (kind == Kind::Opaque)
        image = image.convertToFormat(QImage::Format_RGB32);
    else if (kind == Kind::Palette)
        image = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    QImageWriter writer(outputDir.filePath(name), "png");
    if (!writer.write(image)) {
        QTextStream(stderr) << name << ": " << writer.errorString() << '\n';
        ++failures;
    }
}

// A new QImage holds undefined pixels, so the fill is needed even for a clear canvas.
QImage canvas(int w, int h, const QColor &fill = Qt::transparent)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(fill);
    return image;
}

// Every drawing starts antialiased and without a pen, so shapes are filled with no outline until
// the callback sets one. The painter ends with this call, which leaves the image free to be saved
// or drawn into another.
void paint(QImage &image, const std::function<void(QPainter &)> &draw)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    draw(p);
}

QPolygonF triangle(QPointF a, QPointF b, QPointF c)
{
    return QPolygonF({a, b, c});
}

// A filled triangle on a clear canvas: the arrows and expanders.
QImage arrowImage(int w, int h, const QColor &color, QPointF a, QPointF b, QPointF c)
{
    QImage image = canvas(w, h);
    paint(image, [&](QPainter &p) {
        p.setBrush(color);
        p.drawPolygon(triangle(a, b, c));
    });
    return image;
}

// --- glyphs shared by several images --------------------------------------

void cross(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    // The round caps reach half the width past the box: a 7-pixel box with a width of 1.8 gives a
    // cross about 8.8 pixels wide.
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(box.topLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomLeft());
    // Back to the state paint() set up, because fills drawn next would otherwise get an outline.
    p.setPen(Qt::NoPen);
}

void checkMark(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath path;
    // The mark starts a little below half height, turns at 38% of the width on the bottom edge and
    // ends in the top right corner. For the box (2.5, 4, 11, 8) the points are (2.5, 8.4), (6.68,
    // 12) and (13.5, 4).
    path.moveTo(box.left(), box.top() + box.height() * 0.55);
    path.lineTo(box.left() + box.width() * 0.38, box.bottom());
    path.lineTo(box.right(), box.top());
    // drawPath() also fills the open path with the brush still set. That brush has to match the
    // ground behind the mark, as the disc's gradient does in the success icon.
    p.drawPath(path);
    p.setPen(Qt::NoPen);
}

void infoGlyph(QPainter &p, const QRectF &disc, const QColor &color)
{
    // One unit is a sixteenth of the disc's width, so the numbers below read as pixels of a
    // 16-pixel icon and scale with larger ones. There the dot is centred 4.5 below the top and the
    // stem runs from 6.8 to 12.8.
    const qreal u = disc.width() / 16.0;
    const qreal cx = disc.center().x();
    p.setBrush(color);
    p.drawEllipse(QPointF(cx, disc.top() + 4.5 * u), 1.3 * u, 1.3 * u);
    p.drawRoundedRect(QRectF(cx - 1.1 * u, disc.top() + 6.8 * u, 2.2 * u, 6.0 * u), 0.6 * u, 0.6 * u);
}

void disc(QPainter &p, const QRectF &box, const QColor &top, const QColor &bottom)
{
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    // The gradient stays set as the brush on return; a glyph drawn on the disc has to set its own
    // if it needs another fill.
    p.setBrush(g);
    p.setPen(QPen(bottom.darker(115), 1));
    // A one-pixel pen is centred on the path. Moving the path in by half a pixel keeps the outline
    // inside the box, where it would otherwise be cut at the image's edge.
    p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(Qt::NoPen);
}

void warningSign(QPainter &p, const QRectF &box)
{
    // Sizes are in sixteenths of the box width, as in infoGlyph(), so one drawing serves both
    // warning sizes.
    const qreal u = box.width() / 16.0;
    QPainterPath tri;
    tri.moveTo(box.center().x(), box.top() + 0.8 * u);
    tri.lineTo(box.right() - 0.5 * u, box.bottom() - 1.0 * u);
    tri.lineTo(box.left() + 0.5 * u, box.bottom() - 1.0 * u);
    tri.closeSubpath();
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, QColor("#ffd54a"));
    g.setColorAt(1, QColor("#f2a900"));
    p.setBrush(g);
    // The outline never gets thinner than one pixel: at 16 pixels 0.8 is raised to 1, while at 48
    // pixels the unit is 3 and the width 2.4. The round joins soften the triangle's corners.
    p.setPen(QPen(QColor("#c98a00"), std::max<qreal>(1.0, u * 0.8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tri);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#4a3500"));
    const qreal cx = box.center().x();
    p.drawRoundedRect(QRectF(cx - 1.0 * u, box.top() + 5.2 * u, 2.0 * u, 5.2 * u), 0.8 * u, 0.8 * u);
    p.drawEllipse(QPointF(cx, box.top() + 12.4 * u), 1.1 * u, 1.1 * u);
}

void spinArrows(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    const qreal u = box.width() / 16.0;
    // Flat caps end the arcs exactly at their angles, so the stroke does not show beyond the arrow
    // heads.
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF ring = box.adjusted(3 * u, 3 * u, -3 * u, -3 * u);
    // Angles are sixteenths of a degree, counted anticlockwise from three o'clock. The arcs cover
    // 30 to 180 and 210 to 360 degrees, which leaves two gaps of 30 degrees for the heads.
    p.drawArc(ring, 30 * 16, 150 * 16);
    p.drawArc(ring, 210 * 16, 150 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const QPointF c = ring.center();
    const qreal r = ring.width() / 2;
    for (int k = 0; k < 2; ++k) {
        // The heads sit where the arcs start, at 30 and 210 degrees, and point clockwise into the
        // gaps. Changing the start angles above means changing these too.
        const qreal a = (k == 0 ? 30.0 : 210.0) * M_PI / 180.0;
        // The sine is subtracted because y grows downwards in the image while the angles turn
        // anticlockwise.
        const QPointF tip(c.x() + r * std::cos(a), c.y() - r * std::sin(a));
        const QPointF along(std::sin(a), std::cos(a)); // clockwise tangent
        const QPointF out(std::cos(a), -std::sin(a));
        // Each head is 2.6 units long and 4.8 wide, with its base across the ring. The point named
        // tip is the middle of that base, not the arrow's end.
        p.drawPolygon(triangle(tip + along * 2.6 * u, tip + out * 2.4 * u, tip - out * 2.4 * u));
    }
}

void zLogo(QPainter &p, const QRectF &box, const QColor &ring, const QColor &letter)
{
    const qreal u = box.width() / 16.0;
    p.setBrush(ring);
    p.drawEllipse(box.adjusted(0.5 * u, 0.5 * u, -0.5 * u, -0.5 * u));
    QPainterPath z;
    // One closed outline, clockwise from the top left, in an 8 by 8 unit square in the middle of
    // the disc. Both bars are 1.8 units thick. The shape is the same turned by 180 degrees: (6.8,
    // 10.2) mirrors (9.2, 5.8), so a change to one corner needs the same change opposite.
    z.moveTo(box.left() + 4 * u, box.top() + 4 * u);
    z.lineTo(box.left() + 12 * u, box.top() + 4 * u);
    z.lineTo(box.left() + 12 * u, box.top() + 5.8 * u);
    z.lineTo(box.left() + 6.8 * u, box.top() + 10.2 * u);
    z.lineTo(box.left() + 12 * u, box.top() + 10.2 * u);
    z.lineTo(box.left() + 12 * u, box.top() + 12 * u);
    z.lineTo(box.left() + 4 * u, box.top() + 12 * u);
    z.lineTo(box.left() + 4 * u, box.top() + 10.2 * u);
    z.lineTo(box.left() + 9.2 * u, box.top() + 5.8 * u);
    z.lineTo(box.left() + 4 * u, box.top() + 5.8 * u);
    z.closeSubpath();
    p.setBrush(letter);
    p.drawPath(z);
}

// --- families --------------------------------------------------------------

void windowButtons()
{
    for (const bool disabled : {false, true}) {
        // The disabled glyph is the same white at an alpha of 110 out of 255, about 43%, so the
        // title bar's colour shows through.
        const QColor glyph = disabled ? QColor(255, 255, 255, 110) : QColor("#fff");
        QImage close = canvas(16, 16);
        paint(close, [&](QPainter &p) { cross(p, QRectF(4.5, 4.5, 7, 7), glyph, 1.8); });
        save(disabled ? "window_close_d.png" : "window_close.png", close);
        QImage minimise = canvas(16, 16);
        paint(minimise, [&](QPainter &p) {
            p.setBrush(glyph);
            // Whole coordinates keep the bar sharp despite antialiasing: it fills pixel rows 9 and
            // 10 exactly.
            p.drawRect(QRectF(4, 9, 8, 2));
        });
        save(disabled ? "window_minimise_d.png" : "window_minimise.png", minimise);
    }
}

void logos()
{
    struct Look { const char *name; int size; QColor ring; QColor letter; };
    const Look looks[] = {
        {"logo_16.png", 16, QColor("#078abb"), QColor("#fff")},
        {"logo_16_grey.png", 16, QColor("#9a9a9a"), QColor("#fff")},
        {"logo_16_white.png", 16, QColor("#fff"), QColor("#078abb")},
        {"logo_64.png", 64, QColor("#078abb"), QColor("#fff")},
    };
    for (const Look &look : looks) {
        QImage image = canvas(look.size, look.size);
        // Each size is drawn anew rather than scaled from another, with a unit of 1 pixel at 16
        // and 4 at 64. The white look swaps the disc's and the letter's colours.
        paint(image, [&](QPainter &p) { zLogo(p, QRectF(0, 0, look.size, look.size), look.ring, look.letter); });
        save(look.name, image);
    }
}

void messageIcons()
{
    // Draws the disc first and the glyph over it, in the same square, so an icon is a choice of
    // size, two gradient colours and a glyph.
    const auto statusIcon = [](int w, int h, const QColor &top, const QColor &bottom,
                               const std::function<void(QPainter &, const QRectF &)> &glyph) {
        QImage image = canvas(w, h);
        const qreal side = std::min(w, h);
        // The largest centred square, so the disc stays round on an uneven canvas: 16 by 17 gives
        // a side of 16 half a pixel from the top, and 42 by 41 a side of 41 half a pixel from the
        // left.
        const QRectF box((w - side) / 2.0, (h - side) / 2.0, side, side);
        paint(image, [&](QPainter &p) {
            disc(p, box, top, bottom);
            glyph(p, box);
        });
        return image;
    };
    const auto errorGlyph = [](QPainter &p, const QRectF &b) {
        // The inset is a share of the disc, so the cross keeps its proportions at every size. A
        // 16-pixel disc leaves a box of 5.76 with a stroke of about 1.9.
        const qreal m = b.width() * 0.32;
        cross(p, b.adjusted(m, m, -m, -m), Qt::white, b.width() / 8.5);
    };
    const auto successGlyph = [](QPainter &p, const QRectF &b) {
        const qreal m = b.width() * 0.27;
        // The extra half pixel at the top makes the mark a little lower than it is wide, 6.86 by
        // 7.36 on a 16-pixel disc.
        checkMark(p, b.adjusted(m, m + 0.5, -m, -m), Qt::white, b.width() / 8.0);
    };
    const auto infoWhite = [](QPainter &p, const QRectF &b) { infoGlyph(p, b, Qt::white); };
    const QColor red1("#f26b6b"), red2("#d72f2f");
    const QColor blue1("#3fa9de"), blue2("#007aa8");
    const QColor green1("#4cd454"), green2("#00ac08");
    const QColor grey1("#b5b5b5"), grey2("#8a8a8a");

    save("message_error.png", statusIcon(16, 17, red1, red2, errorGlyph));
    save("message_infomation.png", statusIcon(16, 17, blue1, blue2, infoWhite));
    save("message_infomation_grey.png", statusIcon(16, 17, grey1, grey2, infoWhite));
    save("message_success.png", statusIcon(16, 17, green1, green2, successGlyph));
    save("message_error_24.png", statusIcon(24, 24, red1, red2, errorGlyph));
    // Drawn at 42 by 41 pixels; the number in the name is not its size.
    save("infomation_48.png", statusIcon(42, 41, blue1, blue2, infoWhite));
    save("error_64.png", statusIcon(64, 64, red1, red2, errorGlyph));

    for (const int size : {48, 16}) {
        QImage warning = canvas(size, size);
        paint(warning, [&](QPainter &p) { warningSign(p, QRectF(0, 0, size, size)); });
        save(QStringLiteral("warning_%1.png").arg(size), warning);
    }

    QImage processing = canvas(24, 24);
    // The unit is 1.5 here, which puts the ring at a radius of 7.5 pixels.
    paint(processing, [](QPainter &p) { spinArrows(p, QRectF(0, 0, 24, 24), QColor("#007aa8"), 2.4); });
    save("processing_24.png", processing);

    // A light bulb: the hint marker.
    QImage tip = canvas(16, 16);
    paint(tip, [](QPainter &p) {
        // The light's centre is up and to the left of the bulb's, which is at (8, 6), so the bulb
        // looks round rather than flat.
        QRadialGradient g(QPointF(7, 5), 7);
        g.setColorAt(0, QColor("#fff6b0"));
        g.setColorAt(1, QColor("#f5c000"));
        p.setBrush(g);
        p.setPen(QPen(QColor("#b88a00"), 1));
        p.drawEllipse(QRectF(3.5, 1.5, 9, 9));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#7a7a7a"));
        p.drawRect(QRectF(6, 11, 4, 1.5));
        p.drawRect(QRectF(6, 13, 4, 1.5));
    });
    // Only the saved copy is reduced to a palette; tip itself keeps its alpha and is drawn into
    // the bubble below.
    save("tip.png", tip, Kind::Palette);

    // A hint bubble with a pointer at its left and the bulb inside.
    QImage tip1 = canvas(270, 31);
    paint(tip1, [&](QPainter &p) {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(6.5, 0.5, 263, 30), 3, 3);
        QPainterPath pointer;
        pointer.addPolygon(triangle(QPointF(0.5, 15.5), QPointF(7, 10), QPointF(7, 21)));
        // Joined into one path so that the outline runs round both shapes with no line between
        // them. The pointer's base at x = 7 lies half a pixel inside the bubble's edge at 6.5,
        // which makes them overlap.
        bubble = bubble.united(pointer);
        p.setBrush(QColor("#fff9db"));
        p.setPen(QPen(QColor("#e8c95a"), 1));
        p.drawPath(bubble);
        p.setPen(Qt::NoPen);
        // An offset of 7.5 centres the 16-pixel bulb in the height of 31.
        p.drawImage(QPointF(12, 7.5), tip);
    });
    save("tip1.png", tip1);
}

void buttonIcons()
{
    QImage ok = canvas(16, 16);
    // The round caps add 1.1 pixels on each side of the box, so the box must stay that far from
    // the canvas edge.
    paint(ok, [](QPainter &p) { checkMark(p, QRectF(2.5, 4, 11, 8), QColor("#00a00a"), 2.2); });
    save("button_ok.png", ok);

    // A sheet with a check mark.
    QImage apply = canvas(16, 16);
    paint(apply, [](QPainter &p) {
        p.setBrush(QColor("#fff"));
        p.setPen(QPen(QColor("#7a8a99"), 1));
        p.drawRoundedRect(QRectF(2.5, 1.5, 10, 13), 1, 1);
        p.setPen(Qt::NoPen);
        // The mark ends at x = 13.5, past the sheet's edge at 12.5, and so has to be drawn after
        // the sheet.
        checkMark(p, QRectF(5, 6, 8.5, 7), QColor("#00a00a"), 2);
    });
    save("button_apply.png", apply);

    // A box with an arrow going in.
    QImage backup = canvas(16, 16);
    paint(backup, [](QPainter &p) {
        p.setBrush(QColor("#d9a441"));
        p.setPen(QPen(QColor("#9b6f1c"), 1));
        p.drawRect(QRectF(1.5, 8.5, 13, 6));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#007aa8"));
        p.drawRect(QRectF(6.5, 1, 3, 5));
        // The point reaches y = 10, below the box's upper edge at 8.5. Drawn after the box, it
        // covers that edge and seems to go in.
        p.drawPolygon(triangle(QPointF(3.5, 5.5), QPointF(12.5, 5.5), QPointF(8, 10)));
    });
    save("button_backup.png", backup);

    // Two opposed arrows.
    QImage exchange = canvas(16, 16);
    paint(exchange, [](QPainter &p) {
        p.setBrush(QColor("#007aa8"));
        p.drawRect(QRectF(1, 4, 9, 2.2));
        // The head's point is level with the middle of its shaft: 4 + 2.2 / 2 = 5.1. The lower
        // arrow keeps the same rule with 9.8 + 1.1 = 10.9.
        p.drawPolygon(triangle(QPointF(9, 1.5), QPointF(14.5, 5.1), QPointF(9, 8.7)));
        p.setBrush(QColor("#00a00a"));
        p.drawRect(QRectF(6, 9.8, 9, 2.2));
        p.drawPolygon(triangle(QPointF(7, 7.3), QPointF(1.5, 10.9), QPointF(7, 14.5)));
    });
    save("button_exchange.png", exchange);

    // An arrow entering a door.
    QImage login = canvas(16, 16);
    paint(login, [](QPainter &p) {
        p.setPen(QPen(QColor("#6b7b8a"), 1.6));
        p.setBrush(Qt::NoBrush);
        // A polyline is not closed, which leaves the door frame open on the left where the arrow
        // enters.
        p.drawPolyline(QPolygonF({QPointF(8, 2), QPointF(14, 2), QPointF(14, 14), QPointF(8, 14)}));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#007aa8"));
        p.drawRect(QRectF(1, 7, 7, 2.2));
        p.drawPolygon(triangle(QPointF(7, 3.8), QPointF(11.5, 8.1), QPointF(7, 12.4)));
    });
    save("button_login.png", login);

    QImage refresh = canvas(16, 16);
    // The box is one pixel larger than the canvas on each side, which makes the unit 1.125 and the
    // ring's radius 5.625 instead of 5. The empty margin spinArrows() leaves keeps the drawing
    // inside the image.
    paint(refresh, [](QPainter &p) { spinArrows(p, QRectF(-1, -1, 18, 18), QColor("#007aa8"), 1.8); });
    save("button_refresh.png", refresh);
}

// Check box: a 13-pixel rounded box inside the 15-pixel image.
void checkBoxes()
{
    // One look of the box; the suffix goes into the file name and is empty for the normal look.
    struct State { const char *suffix; QColor border; QColor top; QColor bottom; QColor mark; };
    const State states[] = {
        {"", QColor("#8f8f8f"), QColor("#fff"), QColor("#ececec"), QColor("#1a7fb4")},
        {"_hover", QColor("#007aa8"), QColor("#fff"), QColor("#e3f3fb"), QColor("#1a7fb4")},
        {"_pressed", QColor("#005d80"), QColor("#cfe6f2"), QColor("#e9f5fb"), QColor("#0f5f88")},
        {"_disabled", QColor("#c4c4c4"), QColor("#f2f2f2"), QColor("#f2f2f2"), QColor("#b0b0b0")},
    };
    for (const char *value : {"checked", "unchecked", "indeterminate"}) {
        for (const State &state : states) {
            QImage image = canvas(15, 15);
            paint(image, [&](QPainter &p) {
                // The gradient spans the box with its outline, from 1 to 14, so both end colours
                // are reached at its edges.
                QLinearGradient g(0, 1, 0, 14);
                g.setColorAt(0, state.top);
                g.setColorAt(1, state.bottom);
                p.setBrush(g);
                p.setPen(QPen(state.border, 1));
                p.drawRoundedRect(QRectF(1.5, 1.5, 12, 12), 2, 2);
                p.setPen(Qt::NoPen);
                // The unchecked value matches neither branch and keeps the bare box.
                if (qstrcmp(value, "checked") == 0) {
                    checkMark(p, QRectF(4, 4.5, 7.5, 6), state.mark, 1.9);
                } else if (qstrcmp(value, "indeterminate") == 0) {
                    p.setBrush(state.mark);
                    // Centred on 7.5, the middle of the 15-pixel image, like the box around it.
                    p.drawRect(QRectF(4.5, 4.5, 6, 6));
                }
            });
            // Gives names such as checkbox_checked_hover.png, and checkbox_checked.png for the
            // empty suffix.
            save(QStringLiteral("checkbox_%1%2.png").arg(QLatin1String(value), QLatin1String(state.suffix)), image);
        }
    }
}

// A pill-shaped track with a round knob: right and blue when on, left and
// grey when off.
QImage switchImage(int w, int h, bool checked, const QString &look)
{
    QImage image = canvas(w, h);
    paint(image, [&](QPainter &p) {
        // The look is the file name's suffix. One that is neither of these two, such as the empty
        // one, is drawn with the normal colours.
        const bool hover = look == QLatin1String("_hover");
        const bool disabled = look == QLatin1String("_disabled");
        QColor trackTop = checked ? QColor("#2ba3d6") : QColor("#d5d5d5");
        QColor trackBottom = checked ? QColor("#007aa8") : QColor("#bdbdbd");
        if (hover) {
            // A factor of 112 makes the colour 12% brighter; both stops change alike so the
            // gradient keeps its slope.
            trackTop = trackTop.lighter(112);
            trackBottom = trackBottom.lighter(112);
        }
        // Replaces the colours picked above, but still tells on from off by a pale blue and a pale
        // grey.
        if (disabled) {
            trackTop = checked ? QColor("#a9cfe0") : QColor("#e4e4e4");
            trackBottom = checked ? QColor("#93bfd2") : QColor("#dadada");
        }
        const QRectF track(0.5, 0.5, w - 1, h - 1);
        QLinearGradient g(0, 0, 0, h);
        g.setColorAt(0, trackTop);
        g.setColorAt(1, trackBottom);
        p.setBrush(g);
        p.setPen(QPen(trackBottom.darker(115), 1));
        // Corner radii of half the track's height turn the ends into half circles, 10 pixels at a
        // height of 21.
        p.drawRoundedRect(track, (h - 1) / 2.0, (h - 1) / 2.0);
        const qreal d = h - 4;
        // The knob keeps 2 pixels from the track's end on either side. In the 31 by 21 image it is
        // 17 wide and starts at 31 - 2 - 17 = 12 when on, and at 2 when off.
        const qreal x = checked ? w - 2 - d : 2;
        QLinearGradient knob(0, 2, 0, 2 + d);
        knob.setColorAt(0, disabled ? QColor("#f4f4f4") : QColor("#fff"));
        knob.setColorAt(1, disabled ? QColor("#e8e8e8") : QColor("#eaeaea"));
        p.setBrush(knob);
        p.setPen(QPen(disabled ? QColor("#c8c8c8") : QColor("#9a9a9a"), 1));
        p.drawEllipse(QRectF(x + 0.5, 2.5, d - 1, d - 1));
    });
    return image;
}

void switches()
{
    for (const char *value : {"checked", "unchecked"}) {
        for (const char *look : {"", "_disabled", "_hover"}) {
            const bool checked = qstrcmp(value, "checked") == 0;
            // The value and the look make the end of the name for both families, as in
            // switcher_checked_hover.png and textswitcher_checked_hover.png.
            const QString suffix = QLatin1String(value) + QLatin1String(look) + QLatin1String(".png");
            save(QLatin1String("switcher_") + suffix, switchImage(31, 21, checked, QLatin1String(look)));
            save(QLatin1String("textswitcher_") + suffix, switchImage(58, 25, checked, QLatin1String(look)));
        }
    }
}

void scrollBars()
{
    // A rounded frame; the middle stays clear so that the bar's gradient shows.
    const auto frame = [](int w, int h, const QColor &color, qreal radius) {
        QImage image = canvas(w, h);
        paint(image, [&](QPainter &p) {
            p.setPen(QPen(color, 1));
            p.setBrush(Qt::NoBrush);
            // The half-pixel inset keeps the one-pixel line sharp and whole along the image's
            // edges.
            p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), radius, radius);
        });
        return image;
    };
    save("scrollbar_border.png", frame(15, 49, QColor("#8fb4cf"), 2));
    save("transparent_scrollbar_border.png", frame(10, 79, QColor("#9ccbe0"), 3));

    const QColor arrow("#4d6b80");
    // The up and down arrows are mirror images in a canvas of the same size, with points at y =
    // 0.5 and 4.5.
    save("scrollbar_up.png", arrowImage(7, 5, arrow, QPointF(3.5, 0.5), QPointF(7, 4.5), QPointF(0, 4.5)));
    save("scrollbar_down.png", arrowImage(7, 5, arrow, QPointF(0, 0.5), QPointF(7, 0.5), QPointF(3.5, 4.5)));

    // Grip: three ridges.
    QImage handle = canvas(7, 8);
    // Each ridge is a white row over a blue one: rows 0 and 1, 3 and 4, 6 and 7. Rows 2 and 5 stay
    // clear. The last number must stay below the height of 8.
    for (int row : {1, 4, 7}) {
        for (int x = 0; x < 7; ++x) {
            // Pixels are set directly rather than painted, so no antialiasing blurs the single
            // rows.
            handle.setPixelColor(x, row - 1, QColor("#ffffff"));
            handle.setPixelColor(x, row, QColor("#7d9db5"));
        }
    }
    save("scrollbar_handle.png", handle);
}

void inputs()
{
    // White fields with a soft inner shadow along the top and left edges.
    struct Field { const char *name; QColor edge; };
    // The three fields differ only in the shadow's colour and strength: an alpha of 28 for the
    // normal one, 48 with focus and 70 for an error.
    const Field fields[] = {
        {"input_bg.png", QColor(0, 0, 0, 28)},
        {"input_bg_focus.png", QColor(0, 122, 168, 48)},
        {"input_bg_error.png", QColor(230, 133, 133, 70)},
    };
    for (const Field &field : fields) {
        QImage image = canvas(2000, 200, Qt::white);
        paint(image, [&](QPainter &p) {
            QLinearGradient top(0, 0, 0, 5);
            top.setColorAt(0, field.edge);
            top.setColorAt(1, Qt::transparent);
            // The shadow is 5 pixels deep along the top and 3 along the left. Beyond those strips
            // the image is plain white.
            p.fillRect(QRectF(0, 0, 2000, 5), top);
            QLinearGradient left(0, 0, 3, 0);
            left.setColorAt(0, field.edge);
            left.setColorAt(1, Qt::transparent);
            // Painted over the first strip, so the two shadows add up in the 3 by 5 corner at the
            // top left.
            p.fillRect(QRectF(0, 0, 3, 200), left);
        });
        save(field.name, image);
    }

    for (const bool disabled : {false, true}) {
        const QColor color = disabled ? QColor("#b4b4b4") : QColor("#555");
        save(disabled ? "combobox_arraw_disabled.png" : "combobox_arraw.png",
             arrowImage(10, 6, color, QPointF(0.5, 0.5), QPointF(9.5, 0.5), QPointF(5, 5.5)));
    }

    const QColor spin("#555");
    // The triangles use the full height of 4 pixels, unlike the scroll bar's arrows, which leave
    // half a pixel above and below.
    save("spinbox_up.png", arrowImage(7, 4, spin, QPointF(3.5, 0), QPointF(7, 4), QPointF(0, 4)));
    save("spinbox_down.png", arrowImage(7, 4, spin, QPointF(0, 0), QPointF(7, 0), QPointF(3.5, 4)));
}

void menus()
{
    // A grey line over a white one, fading out at both ends.
    const auto separator = [](bool transparentEnds) {
        QImage image = canvas(128, 2, transparentEnds ? QColor(Qt::transparent) : QColor("#f3f3f3"));
        paint(image, [&](QPainter &p) {
            for (int row = 0; row < 2; ++row) {
                const QColor c = row == 0 ? QColor("#cccccc") : QColor("#ffffff");
                QLinearGradient g(0, 0, 128, 0);
                QColor clear = c;
                // Two ways to fade: to the same colour at alpha 0, or to the grey that fills the
                // canvas. The second needs no alpha, which matters because hseparator_1.png is
                // saved as opaque.
                clear.setAlpha(transparentEnds ? 0 : 255);
                if (!transparentEnds)
                    clear = QColor("#f3f3f3");
                g.setColorAt(0, clear);
                // The full colour holds from 15% to 85% of the width, from about pixel 19 to 109
                // of 128.
                g.setColorAt(0.15, c);
                g.setColorAt(0.85, c);
                g.setColorAt(1, clear);
                p.fillRect(QRectF(0, row, 128, 1), g);
            }
        });
        return image;
    };
    save("menu_separator.png", separator(true));
    save("hseparator_1.png", separator(false), Kind::Opaque);

    save("menu_right_arrow.png", arrowImage(8, 10, QColor("#444"), QPointF(2, 1), QPointF(7, 5), QPointF(2, 9)));

    // A menu's left column: icon strip with a divider.
    QImage background = canvas(29, 66, QColor("#f3f3f3"));
    paint(background, [](QPainter &p) {
        QLinearGradient g(0, 0, 26, 0);
        g.setColorAt(0, QColor("#fafafa"));
        g.setColorAt(1, QColor("#e9eef1"));
        // The strip takes columns 0 to 25, the divider's grey and white lines columns 26 and 27.
        // Column 28 keeps the canvas colour.
        p.fillRect(QRectF(0, 0, 26, 66), g);
        p.fillRect(QRectF(26, 0, 1, 66), QColor("#d6dde2"));
        p.fillRect(QRectF(27, 0, 1, 66), QColor("#ffffff"));
    });
    save("menu_bg.png", background, Kind::Opaque);
}

void listsAndTrees()
{
    QImage bullet = canvas(4, 9);
    paint(bullet, [](QPainter &p) {
        p.setBrush(QColor("#007aa8"));
        // From 2.5 to 6.5, so its middle is at half the image's height of 9.
        p.drawEllipse(QRectF(0, 2.5, 4, 4));
    });
    save("bullet_1.png", bullet);

    const QColor expander("#666");
    // The collapsed arrow points right and the expanded one down; width and height are swapped
    // between the two canvases.
    save("expander_collapsed.png", arrowImage(4, 9, expander, QPointF(0, 0.5), QPointF(4, 4.5), QPointF(0, 8.5)));
    save("expander_expaneded.png", arrowImage(9, 4, expander, QPointF(0.5, 0), QPointF(8.5, 0), QPointF(4.5, 4)));

    // A group tab: rounded top, blue gradient.
    QImage group = canvas(90, 22);
    paint(group, [](QPainter &p) {
        QPainterPath tab;
        // Taller than the image on purpose: its lower corners end at y = 26.5 and are cut off at
        // 22, which leaves only the upper ones round.
        tab.addRoundedRect(QRectF(0.5, 0.5, 89, 26), 4, 4);
        QPainterPath clip;
        clip.addRect(QRectF(0, 0, 90, 22));
        QLinearGradient g(0, 0, 0, 22);
        g.setColorAt(0, QColor("#3fa9de"));
        g.setColorAt(1, QColor("#078abb"));
        p.setBrush(g);
        p.setPen(QPen(QColor("#05709a"), 1));
        // Cutting the path itself, rather than letting the canvas crop it, closes the shape along
        // y = 22, so the outline runs along the bottom too, with its inner half inside the image.
        p.drawPath(tab.intersected(clip));
    });
    save("group.png", group, Kind::Palette);
}

// Software icons: a rounded tile in a colour of its own with one of a few
// simple emblems, so that neighbouring numbers look different.
void softwareIcons()
{
    // The numbers that go into the file names, with gaps: 1 to 12, 20 to 36, 39 to 43, 49 and 50,
    // which makes 36 icons.
    QList<int> numbers;
    for (int n = 1; n <= 12; ++n)
        numbers << n;
    for (int n = 20; n <= 36; ++n)
        numbers << n;
    for (int n = 39; n <= 43; ++n)
        numbers << n;
    numbers << 49 << 50;

    int index = 0;
    for (const int n : numbers) {
        // The look follows the position in the list, not the number: 20 is at index 12 and gets
        // hue 204 and emblem 2. A number put in earlier therefore changes every icon after it.
        // Steps of 137 degrees give 0, 137, 274, 51, 188 and so on, and repeat no hue within 360
        // icons.
        const QColor base = QColor::fromHsv((index * 137) % 360, 170, 200);
        const int emblem = index % 5;
        QImage image = canvas(24, 24);
        paint(image, [&](QPainter &p) {
            QLinearGradient g(0, 0, 0, 24);
            g.setColorAt(0, base.lighter(125));
            g.setColorAt(1, base.darker(115));
            p.setBrush(g);
            p.drawRoundedRect(QRectF(1, 1, 22, 22), 4, 4);
            // Slightly transparent white, so a little of the tile's colour comes through the
            // emblem.
            p.setBrush(QColor(255, 255, 255, 230));
            switch (emblem) {
            case 0:
                p.drawEllipse(QRectF(7, 7, 10, 10));
                break;
            case 1:
                p.drawRect(QRectF(7, 7, 10, 10));
                break;
            case 2:
                p.drawPolygon(triangle(QPointF(12, 6), QPointF(18, 17), QPointF(6, 17)));
                break;
            case 3:
                p.drawRect(QRectF(6, 10.5, 12, 3));
                p.drawRect(QRectF(10.5, 6, 3, 12));
                break;
            // Emblem 4, the last remainder of 5: three lines, the third one shorter.
            default:
                p.drawRect(QRectF(6, 7, 12, 2));
                p.drawRect(QRectF(6, 11, 12, 2));
                p.drawRect(QRectF(6, 15, 8, 2));
                break;
            }
        });
        save(QStringLiteral("product_icon_%1.png").arg(n), image);
        ++index;
    }

    // Office suites: a ring on a tile in the suite's colour.
    const auto office = [](const QColor &color) {
        QImage image = canvas(24, 24);
        paint(image, [&](QPainter &p) {
            p.setBrush(color);
            p.drawRoundedRect(QRectF(1, 1, 22, 22), 3, 3);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::white, 3));
            // With a pen of 3 the ring covers 5 to 19 of the 24 pixels, and its inside shows the
            // tile because there is no brush.
            p.drawEllipse(QRectF(6.5, 6.5, 11, 11));
        });
        return image;
    };
    save("office2010.png", office(QColor("#e5671c")));
    save("office2013.png", office(QColor("#d24726")));

    // Windows: four panes, coloured or all blue.
    const auto windows = [](bool coloured) {
        QImage image = canvas(24, 24);
        paint(image, [&](QPainter &p) {
            // In the order drawn: top left, top right, bottom left, bottom right.
            const QColor panes[4] = {
                coloured ? QColor("#f35325") : QColor("#1e90d8"),
                coloured ? QColor("#81bc06") : QColor("#1e90d8"),
                coloured ? QColor("#05a6f0") : QColor("#1e90d8"),
                coloured ? QColor("#ffba08") : QColor("#1e90d8"),
            };
            p.setBrush(panes[0]);
            p.drawRect(QRectF(2, 2, 9.5, 9.5));
            p.setBrush(panes[1]);
            // The second pane starts at 12.5 where the first ends at 11.5, a gap of one pixel,
            // with margins of 2 outside.
            p.drawRect(QRectF(12.5, 2, 9.5, 9.5));
            p.setBrush(panes[2]);
            p.drawRect(QRectF(2, 12.5, 9.5, 9.5));
            p.setBrush(panes[3]);
            p.drawRect(QRectF(12.5, 12.5, 9.5, 9.5));
        });
        return image;
    };
    save("windows7.png", windows(true));
    save("windows8.png", windows(false));
}

} // namespace

// Checks the argument, makes the folder and then runs each family once. Exit code 2 means wrong
// usage, 1 a folder that could not be made or an image that could not be written, 0 that
// everything was saved. The core application class is enough while no text is drawn; fonts would
// need the GUI one.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: " << argv[0] << " OUTPUT-FOLDER\n";
        return 2;
    }
    outputDir = QDir(QString::fromLocal8Bit(argv[1]));
    // Makes the folder itself with any missing parents, and succeeds as well when it is there
    // already.
    if (!outputDir.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "cannot create " << outputDir.path() << '\n';
        return 1;
    }
    // The families share only outputDir and failures, so their order does not matter.
    windowButtons();
    logos();
    messageIcons();
    buttonIcons();
    checkBoxes();
    switches();
    scrollBars();
    inputs();
    menus();
    listsAndTrees();
    softwareIcons();
    // Images written before or after a failure stay in the folder, so a result of 1 can leave an
    // incomplete set behind.
    return failures == 0 ? 0 : 1;
}
