// Draws every picture of the interface in one flat style: simple shapes,
// round line caps, the accent #1f5fdb (#1b77ff for the "under the mouse"
// variants), greys for disabled states. Usage: korvella_pictures SOURCE_DIR
// (writes SOURCE_DIR/images/*.png and SOURCE_DIR/newImage/*.png), or
// korvella_pictures --app-icon DIR (the application icon in the sizes of
// the hicolor theme: DIR/<n>x<n>/apps/korvella.png; run by the build).

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Named colours shared by the pictures; accentHover starts the logo gradient, and accentDark draws
// the pressed steppers and the box's feet.
const QColor accent("#1f5fdb");
const QColor accentHover("#1b77ff");
const QColor accentDark("#1a4fb8");
const QColor grey("#bebebe");
const QColor midGrey("#8c8c8c");
const QColor darkGrey("#555555");
const QColor white("#ffffff");
const QColor red("#ed5c48");
const QColor amber("#f5a623");
const QColor green("#2bb673");

// main sets g_root once, before any picture is drawn, as the output directory; g_count counts the
// files written and is printed at the end.
QString g_root;
int g_count = 0;

using Draw = std::function<void(QPainter &, const QRectF &)>;

// Renders one PNG: the image starts transparent, draw paints it with the full w x h rectangle, and
// it is saved under g_root/path. Missing directories are created first. A failed save ends the
// program with status 1, so a run either writes every picture or stops at the first failure.
void picture(const QString &path, int w, int h, const Draw &draw)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p, QRectF(0, 0, w, h));
    }
    const QString file = g_root + QLatin1Char('/') + path;
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!image.save(file, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        std::exit(1);
    }
    ++g_count;
}

// Pen with round caps and joins, used for every stroked glyph line.
QPen line(const QColor &c, qreal width)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Fills a rounded rectangle, with an optional border kept inside r: the rectangle is shrunk by
// half the border width. Example: r 20 x 20 with a border of 1.5 gives an inset of 0.75 on each
// side.
void roundRect(QPainter &p, const QRectF &r, qreal radius, const QColor &fill,
               const QColor &border = Qt::transparent, qreal borderWidth = 0)
{
    p.setPen(borderWidth > 0 ? QPen(border, borderWidth) : Qt::NoPen);
    p.setBrush(fill);
    const qreal inset = borderWidth / 2;
    p.drawRoundedRect(r.adjusted(inset, inset, -inset, -inset), radius, radius);
}

void circle(QPainter &p, const QPointF &c, qreal radius, const QColor &fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(c, radius, radius);
}

// ---- glyphs, drawn into a square box --------------------------------------

void glyphLock(QPainter &p, const QRectF &b, const QColor &c)
{
    // Every measurement is a fraction of the box width s, so the glyph scales to any square; in an
    // 18-wide box, for example, the body is 11.52 x 8.64.
    const qreal s = b.width();
    const QRectF body(b.left() + s * 0.18, b.top() + s * 0.44, s * 0.64, s * 0.48);
    p.setBrush(Qt::NoBrush);
    p.setPen(line(c, s * 0.1));
    // Top half of an ellipse for the shackle; Qt arc angles are in 1/16 degree, so 0 to 180*16
    // spans the upper 180 degrees.
    p.drawArc(QRectF(b.left() + s * 0.3, b.top() + s * 0.1, s * 0.4, s * 0.5), 0, 180 * 16);
    // The two short legs run from the shackle's ends (0.3 s and 0.7 s across, at the arc
    // rectangle's mid-height 0.1 + 0.25 = 0.35 s) down to 0.46 s, just past the body's top at 0.44
    // s.
    p.drawLine(QPointF(b.left() + s * 0.3, b.top() + s * 0.35),
               QPointF(b.left() + s * 0.3, b.top() + s * 0.46));
    p.drawLine(QPointF(b.left() + s * 0.7, b.top() + s * 0.35),
               QPointF(b.left() + s * 0.7, b.top() + s * 0.46));
    roundRect(p, body, s * 0.08, c);
    // The keyhole sits slightly above the body's centre and is drawn last, so it is painted over
    // the filled body.
    circle(p, body.center() - QPointF(0, s * 0.03), s * 0.06, white);
}

// Draws an X along the box's two diagonals.
void glyphCross(QPainter &p, const QRectF &b, const QColor &c, qreal width)
{
    p.setPen(line(c, width));
    p.drawLine(b.topLeft(), b.bottomRight());
    p.drawLine(b.topRight(), b.bottomLeft());
}

void glyphChevron(QPainter &p, const QPointF &centre, qreal size, bool down, const QColor &c,
                  qreal width)
{
    // dy sets the direction. With down true, the middle point lies 0.28 size below the centre and
    // the ends lie above it; for example, size 10 puts the ends at y -2.8 and the tip at +2.8.
    const qreal dy = down ? size * 0.28 : -size * 0.28;
    QPainterPath path;
    path.moveTo(centre + QPointF(-size / 2, -dy));
    path.lineTo(centre + QPointF(0, dy));
    path.lineTo(centre + QPointF(size / 2, -dy));
    p.setBrush(Qt::NoBrush);
    p.setPen(line(c, width));
    p.drawPath(path);
}

void glyphRooms(QPainter &p, const QRectF &b, const QColor &c)
{
    // Two cells of 0.44 w plus one gap of 0.12 w fill exactly the width: 0.44 * 2 + 0.12 = 1.
    const qreal cell = b.width() * 0.44, gap = b.width() * 0.12;
    for (int r = 0; r < 2; ++r)
        for (int col = 0; col < 2; ++col) {
            QRectF cellRect(b.left() + col * (cell + gap), b.top() + r * (cell + gap), cell, cell);
            // The top-right cell is an outline only. Its rectangle is inset by 1.5, so the 3-wide
            // border, which roundRect also insets by half its width, stays inside the cell.
            if (r == 0 && col == 1) {
                roundRect(p, cellRect.adjusted(1.5, 1.5, -1.5, -1.5), 3, Qt::transparent, c, 3);
            } else {
                roundRect(p, cellRect, 4, c);
            }
        }
}

void glyphMessage(QPainter &p, const QRectF &b, const QColor &c, const QColor &ink)
{
    const qreal s = b.width();
    QPainterPath bubble;
    // Bubble and tail are united into one path before filling, so the fill shows no seam where
    // they overlap.
    bubble.addRoundedRect(QRectF(b.left(), b.top() + s * 0.06, s, s * 0.7), s * 0.14, s * 0.14);
    QPainterPath tail;
    tail.moveTo(b.left() + s * 0.22, b.top() + s * 0.7);
    tail.lineTo(b.left() + s * 0.2, b.top() + s * 0.95);
    tail.lineTo(b.left() + s * 0.48, b.top() + s * 0.72);
    tail.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(bubble.united(tail));
    // Two text lines of unequal length in the ink colour, drawn over the filled bubble.
    p.setPen(line(ink, s * 0.07));
    p.drawLine(QPointF(b.left() + s * 0.22, b.top() + s * 0.3),
               QPointF(b.left() + s * 0.78, b.top() + s * 0.3));
    p.drawLine(QPointF(b.left() + s * 0.22, b.top() + s * 0.5),
               QPointF(b.left() + s * 0.6, b.top() + s * 0.5));
}

void glyphMonitor(QPainter &p, const QRectF &b, const QColor &c, const QColor &ink)
{
    const qreal s = b.width();
    // The screen takes 0.68 of the height; the stand runs from its bottom edge to 0.88 s, and the
    // foot is a horizontal line at 0.9 s.
    const QRectF screen(b.left(), b.top() + s * 0.04, s, s * 0.68);
    roundRect(p, screen, s * 0.09, c);
    p.setPen(line(c, s * 0.08));
    p.drawLine(QPointF(b.left() + s * 0.5, screen.bottom()),
               QPointF(b.left() + s * 0.5, b.top() + s * 0.88));
    p.drawLine(QPointF(b.left() + s * 0.28, b.top() + s * 0.9),
               QPointF(b.left() + s * 0.72, b.top() + s * 0.9));
    // a pulse line across the screen
    QPainterPath pulse;
    // The pulse is a flat line through the screen's vertical centre, with one spike up (0.18 s)
    // and one down (0.16 s).
    const qreal y = screen.center().y();
    pulse.moveTo(screen.left() + s * 0.12, y);
    pulse.lineTo(screen.left() + s * 0.34, y);
    pulse.lineTo(screen.left() + s * 0.44, y - s * 0.18);
    pulse.lineTo(screen.left() + s * 0.56, y + s * 0.16);
    pulse.lineTo(screen.left() + s * 0.66, y);
    pulse.lineTo(screen.left() + s * 0.88, y);
    p.setBrush(Qt::NoBrush);
    p.setPen(line(ink, s * 0.07));
    p.drawPath(pulse);
}

void glyphHistory(QPainter &p, const QRectF &b, const QColor &c, const QColor &ink)
{
    // A clock face over a page of lines: the day's record.
    const qreal s = b.width();
    // The page is drawn first, then the clock over its lower right corner.
    roundRect(p, QRectF(b.left() + s * 0.02, b.top() + s * 0.02, s * 0.7, s * 0.86), s * 0.08, c);
    p.setPen(line(ink, s * 0.07));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(b.left() + s * 0.14, b.top() + s * (0.22 + i * 0.2)),
                   QPointF(b.left() + s * 0.46, b.top() + s * (0.22 + i * 0.2)));
    const QPointF centre(b.left() + s * 0.7, b.top() + s * 0.68);
    // The clock face is a ring made of two filled discs: an ink disc of 0.3 s covered by a
    // page-coloured disc of 0.24 s, which leaves a 0.06 s rim.
    circle(p, centre, s * 0.3, ink);
    circle(p, centre, s * 0.24, c);
    p.setPen(line(ink, s * 0.07));
    // Two hands from the centre: one up by 0.15 s, one to the right by 0.11 s.
    p.drawLine(centre, centre + QPointF(0, -s * 0.15));
    p.drawLine(centre, centre + QPointF(s * 0.11, 0));
}

void glyphLogo(QPainter &p, const QRectF &b)
{
    // A rounded square in the accent with a speech bubble carrying sound waves.
    const qreal s = b.width();
    // The gradient runs diagonally, from accentHover at the top-left to accent at the
    // bottom-right.
    QLinearGradient g(b.topLeft(), b.bottomRight());
    g.setColorAt(0, accentHover);
    g.setColorAt(1, accent);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(b, s * 0.24, s * 0.24);
    const QRectF inner(b.left() + s * 0.2, b.top() + s * 0.2, s * 0.6, s * 0.6);
    // The bubble fills the middle 0.6 s square in white, with accent lines, so the lines match the
    // background.
    glyphMessage(p, inner, white, accent);
    // A small disc near the top-right corner, drawn last so that it overlaps the bubble.
    circle(p, QPointF(b.right() - s * 0.2, b.top() + s * 0.22), s * 0.09, QColor("#ffd54a"));
}

// ---- the pictures ----------------------------------------------------------

void drawImages()
{
    // A 1280 x 720 backdrop: a three-stop diagonal gradient, then translucent discs, two wave
    // bands and a dot grid, each layer painted over the earlier ones.
    picture("images/background.png", 1280, 720, [](QPainter &p, const QRectF &r) {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, QColor("#0b1f4d"));
        g.setColorAt(0.55, QColor("#15409c"));
        g.setColorAt(1, accent);
        p.fillRect(r, g);
        // soft discs and bands, flat and translucent
        circle(p, QPointF(180, 620), 320, QColor(255, 255, 255, 10));
        circle(p, QPointF(1150, 90), 260, QColor(255, 255, 255, 12));
        circle(p, QPointF(1050, 650), 140, QColor(27, 119, 255, 40));
        // Each wave is a cubic curve across the width, closed along the bottom edge, so the band
        // fills everything below the curve.
        QPainterPath wave;
        wave.moveTo(0, 560);
        wave.cubicTo(320, 470, 640, 650, 1280, 520);
        wave.lineTo(1280, 720);
        wave.lineTo(0, 720);
        wave.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 14));
        p.drawPath(wave);
        QPainterPath wave2;
        wave2.moveTo(0, 630);
        wave2.cubicTo(400, 560, 800, 700, 1280, 600);
        wave2.lineTo(1280, 720);
        wave2.lineTo(0, 720);
        wave2.closeSubpath();
        // The second, darker band is drawn after the first and covers its lower part.
        p.setBrush(QColor(10, 23, 36, 40));
        p.drawPath(wave2);
        // a faint dot grid
        for (int x = 40; x < 1280; x += 40)
            for (int y = 40; y < 300; y += 40)
                circle(p, QPointF(x, y), 1.2, QColor(255, 255, 255, 18));
    });
    // Both logo sizes keep a 1-pixel margin, so the antialiased rounded edges are not clipped at
    // the image border.
    picture("images/Login_Logo.png", 60, 60,
            [](QPainter &p, const QRectF &r) { glyphLogo(p, r.adjusted(1, 1, -1, -1)); });
    picture("images/LOGO.png", 56, 56,
            [](QPainter &p, const QRectF &r) { glyphLogo(p, r.adjusted(1, 1, -1, -1)); });
    // The 22 x 22 lock box at (5, 4) leaves 5 px on the left and right, 4 at the top and 6 at the
    // bottom of the 32 x 32 image.
    picture("images/passwordIcon.png", 32, 32,
            [](QPainter &p, const QRectF &) { glyphLock(p, QRectF(5, 4, 22, 22), accent); });
    // Cells are 5 wide on a 7.5 pitch, so the grid spans 6 to 6 + 2 * 7.5 + 5 = 26 on each axis.
    picture("images/key.png", 32, 32, [](QPainter &p, const QRectF &) {
        // a small keypad: 3 x 3 dots
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                roundRect(p, QRectF(6 + c * 7.5, 6 + r * 7.5, 5, 5), 1.5, accent);
    });
    picture("images/backspace.png", 32, 32, [](QPainter &p, const QRectF &) {
        QPainterPath shape;
        // The outline is a pentagon pointing left, and the cross sits inside its rectangular part.
        shape.moveTo(3, 16);
        shape.lineTo(11, 7);
        shape.lineTo(28, 7);
        shape.lineTo(28, 25);
        shape.lineTo(11, 25);
        shape.closeSubpath();
        p.setPen(line(accent, 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
        glyphCross(p, QRectF(14.5, 12, 8, 8), accent, 2.2);
    });

    // Left bar buttons, 120 x 90: icon in the upper part, label drawn by the
    // interface at the bottom. Checked: accent fill; default: the bar colour.
    struct NavIcon
    {
        // Output paths of the checked and normal variants. glyph draws the icon into a box, using
        // a shape colour and an ink colour for inner lines.
        const char *checked;
        const char *normal;
        std::function<void(QPainter &, const QRectF &, const QColor &, const QColor &)> glyph;
    };
    // glyphRooms takes no ink colour, so its lambda ignores the fourth argument.
    const NavIcon navIcons[] = {
        {"images/CheckedState.png", "images/defaultState.png",
         [](QPainter &p, const QRectF &b, const QColor &c, const QColor &) {
             glyphRooms(p, b, c);
         }},
        {"images/Checked.png", "images/default.png",
         [](QPainter &p, const QRectF &b, const QColor &c, const QColor &ink) {
             glyphMessage(p, b, c, ink);
         }},
        {"images/checked_debugMonitor.png", "images/default_debugMonitor.png",
         [](QPainter &p, const QRectF &b, const QColor &c, const QColor &ink) {
             glyphMonitor(p, b, c, ink);
         }},
        {"images/checked_history.png", "images/default_history.png",
         [](QPainter &p, const QRectF &b, const QColor &c, const QColor &ink) {
             glyphHistory(p, b, c, ink);
         }},
    };
    // Each entry yields two 120 x 90 pictures, with the glyph in the same 28 x 28 box at (46, 14),
    // centred horizontally: 46 + 14 = 60.
    for (const NavIcon &icon : navIcons) {
        // picture calls draw before it returns, so capturing the array element by reference is
        // enough.
        picture(icon.checked, 120, 90, [&icon](QPainter &p, const QRectF &r) {
            p.fillRect(r, accent);
            // A 4-pixel strip down the left edge marks the checked state.
            p.fillRect(QRectF(0, 0, 4, r.height()), QColor("#8fb3ff"));
            icon.glyph(p, QRectF(46, 14, 28, 28), white, accent);
        });
        picture(icon.normal, 120, 90, [&icon](QPainter &p, const QRectF &r) {
            p.fillRect(r, QColor("#2f2b2d"));
            // Normal variants draw the shape in half-transparent white (alpha 128) and use the bar
            // colour as ink, so the inner lines look cut out of the shape.
            icon.glyph(p, QRectF(46, 14, 28, 28), QColor(255, 255, 255, 128), QColor("#2f2b2d"));
        });
    }

    picture("images/language.png", 22, 22, [](QPainter &p, const QRectF &) {
        p.setBrush(Qt::NoBrush);
        p.setPen(line(accent, 1.8));
        // The globe is an outer circle, a narrow ellipse for the meridian and three horizontal
        // lines that stop 0.5 to 2.5 px short of the circle.
        const QRectF globe(2, 2, 18, 18);
        p.drawEllipse(globe);
        p.drawEllipse(QRectF(7, 2, 8, 18));
        p.drawLine(QPointF(2.5, 11), QPointF(19.5, 11));
        p.drawLine(QPointF(4.5, 6.5), QPointF(17.5, 6.5));
        p.drawLine(QPointF(4.5, 15.5), QPointF(17.5, 15.5));
    });
    // Drop pictures of the header's language box (28 x 28, beside a 28-high box).
    picture("images/drop_default.png", 28, 28, [](QPainter &p, const QRectF &r) {
        p.fillRect(r, white);
        // A 1-pixel divider down the left edge, from y 4 to 24, separates the drop picture from
        // the box beside it.
        p.fillRect(QRectF(0, 4, 1, 20), QColor("#d6e0f5"));
        glyphChevron(p, QPointF(14, 14), 10, true, accent, 2);
    });
    // The pressed picture inverts the colours and turns the chevron upward.
    picture("images/drop_pressed.png", 28, 28, [](QPainter &p, const QRectF &r) {
        p.fillRect(r, accent);
        glyphChevron(p, QPointF(14, 14), 10, false, white, 2);
    });
    // Small drop pictures for 20-high boxes (serial port chooser).
    picture("images/default_drop.png", 20, 20, [](QPainter &p, const QRectF &) {
        glyphChevron(p, QPointF(10, 10), 8, true, accent, 1.8);
    });
    // Same inversion as the 28-pixel pair, scaled to a 20-pixel box with a size-8 chevron.
    picture("images/moveIn_drop.png", 20, 20, [](QPainter &p, const QRectF &r) {
        p.fillRect(r, accent);
        glyphChevron(p, QPointF(10, 10), 8, false, white, 1.8);
    });

    picture("images/cancel_state.png", 28, 28, [](QPainter &p, const QRectF &) {
        circle(p, QPointF(14, 14), 12, QColor("#e6ecf8"));
        glyphCross(p, QRectF(9.5, 9.5, 9, 9), accent, 2);
    });
    picture("images/Warning.png", 48, 48, [](QPainter &p, const QRectF &) {
        QPainterPath tri;
        // The triangle is both filled and stroked with a 4-wide round pen, which rounds its
        // corners.
        tri.moveTo(24, 4);
        tri.lineTo(45, 42);
        tri.lineTo(3, 42);
        tri.closeSubpath();
        p.setPen(line(amber, 4));
        p.setBrush(amber);
        p.drawPath(tri);
        p.setPen(line(white, 4));
        // Exclamation mark: a bar from y 17 to 29 and a dot at y 36.
        p.drawLine(QPointF(24, 17), QPointF(24, 29));
        circle(p, QPointF(24, 36), 2.4, white);
    });
    // Service-call row icons (rows are 37 high).
    picture("images/bf.png", 20, 20, [](QPainter &p, const QRectF &) {
        // Speaker body: a small rectangle on the left that widens into a cone up to x 10.5.
        QPainterPath speaker;
        speaker.moveTo(2, 7.5);
        speaker.lineTo(6, 7.5);
        speaker.lineTo(10.5, 3.5);
        speaker.lineTo(10.5, 16.5);
        speaker.lineTo(6, 12.5);
        speaker.lineTo(2, 12.5);
        speaker.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawPath(speaker);
        p.setBrush(Qt::NoBrush);
        p.setPen(line(accent, 1.6));
        // Two sound arcs to the right of the speaker, each spanning -50 to +50 degrees (angles in
        // 1/16 degree).
        p.drawArc(QRectF(8, 6, 8, 8), -50 * 16, 100 * 16);
        p.drawArc(QRectF(6, 2.5, 14, 15), -50 * 16, 100 * 16);
    });
    picture("images/yd.png", 12, 12,
            [](QPainter &p, const QRectF &) { circle(p, QPointF(6, 6), 5, QColor("#ff3710")); });
    // Check boxes (20 x 20).
    picture("images/checked_check.png", 20, 20, [](QPainter &p, const QRectF &r) {
        roundRect(p, r.adjusted(1, 1, -1, -1), 3, accent);
        QPainterPath tick;
        // Tick from the left, down to the bottom vertex and up to the right.
        tick.moveTo(5, 10.5);
        tick.lineTo(8.5, 14);
        tick.lineTo(15, 6.5);
        p.setBrush(Qt::NoBrush);
        p.setPen(line(white, 2.2));
        p.drawPath(tick);
    });
    picture("images/default_check.png", 20, 20, [](QPainter &p, const QRectF &r) {
        // The unchecked box keeps a 1.5-wide grey border inside the 18 x 18 rectangle.
        roundRect(p, r.adjusted(1, 1, -1, -1), 3, white, grey, 1.5);
    });
    picture("images/search.png", 18, 18, [](QPainter &p, const QRectF &) {
        p.setBrush(Qt::NoBrush);
        p.setPen(line(white, 2));
        // Lens circle centred at (7.5, 7.5) with radius 5; the handle starts just outside its rim
        // on the diagonal.
        p.drawEllipse(QRectF(2.5, 2.5, 10, 10));
        p.drawLine(QPointF(11.5, 11.5), QPointF(15.5, 15.5));
    });

    // Minus and plus buttons of the value box (36 x 36): normal, pressed,
    // disabled.
    struct StepState
    {
        // suffix picks the file name: "02" for normal, "moveIn" for pressed, empty for disabled.
        const char *suffix;
        QColor fill, ink;
    };
    const StepState stepStates[] = {
        {"02", accent, white},
        {"moveIn", accentDark, white},
        {"", QColor("#e4e4e4"), QColor("#a8a8a8")},
    };
    for (const StepState &st : stepStates) {
        for (bool increase : {false, true}) {
            const QString base = increase ? "increaseVolume" : "decreaseVolume";
            QString name;
            // The pressed state puts its suffix first, as in images/moveIn_increaseVolume.png; the
            // others append it, as in images/decreaseVolume02.png and images/decreaseVolume.png.
            if (QLatin1String(st.suffix) == QLatin1String("moveIn"))
                name = "images/moveIn_" + base + ".png";
            else
                name = "images/" + base + st.suffix + ".png";
            // st and increase are captured by value; the horizontal bar is always drawn, and
            // increase adds the vertical one.
            picture(name, 36, 36, [st, increase](QPainter &p, const QRectF &r) {
                roundRect(p, r, 3, st.fill);
                p.setPen(line(st.ink, 2.4));
                p.drawLine(QPointF(11, 18), QPointF(25, 18));
                if (increase)
                    p.drawLine(QPointF(18, 11), QPointF(18, 25));
            });
        }
    }

    // Start/stop button of the debug page (120 x 40); the label is drawn by
    // the interface: at x 60 on the start picture, at x 25 on the stop one.
    picture("images/DebugMonitor_open.png", 120, 40, [](QPainter &p, const QRectF &r) {
        roundRect(p, r, 4, accent);
        // The play mark sits on a faint disc at x 34, clear of the label at x 60.
        circle(p, QPointF(34, 20), 13, QColor(255, 255, 255, 40));
        QPainterPath play;
        play.moveTo(30, 13);
        play.lineTo(41, 20);
        play.lineTo(30, 27);
        play.closeSubpath();
        p.setPen(line(white, 1.5));
        p.setBrush(white);
        p.drawPath(play);
    });
    picture("images/DebugMonitor_close.png", 120, 40, [](QPainter &p, const QRectF &r) {
        roundRect(p, r, 4, QColor("#ff3710"));
        // The stop square sits on the right at x 92, clear of the label that starts at x 25.
        circle(p, QPointF(92, 20), 13, QColor(255, 255, 255, 40));
        roundRect(p, QRectF(86, 14, 12, 12), 2, white);
    });
    picture("images/StbIcon.png", 40, 38, [](QPainter &p, const QRectF &) {
        // A 36 x 18 box on two small feet, with a status dot and a white line on its face and two
        // antennas above it.
        roundRect(p, QRectF(2, 12, 36, 18), 4, accent);
        roundRect(p, QRectF(7, 30, 6, 4), 1, accentDark);
        roundRect(p, QRectF(27, 30, 6, 4), 1, accentDark);
        circle(p, QPointF(31, 21), 2.2, QColor("#83E800"));
        p.setPen(line(white, 1.6));
        p.drawLine(QPointF(8, 21), QPointF(20, 21));
        p.setPen(line(accent, 1.6));
        p.drawLine(QPointF(14, 11), QPointF(9, 4));
        p.drawLine(QPointF(26, 11), QPointF(31, 4));
    });
}

void drawNewImages()
{
    // Open/locked toggles (64 x 32): open = accent track, knob right;
    // locked = grey track, knob left with a lock.
    picture("newImage/openRoom.png", 64, 32, [](QPainter &p, const QRectF &) {
        // The track is 60 x 24 with radius 12, half its height, so its ends are semicircles; the
        // knob of radius 10 sits on the right at x 48.
        roundRect(p, QRectF(2, 4, 60, 24), 12, accent);
        circle(p, QPointF(48, 16), 10, white);
        p.setPen(line(white, 2.2));
        p.setBrush(Qt::NoBrush);
        // Tick drawn on the empty left side of the track.
        p.drawLine(QPointF(14, 16), QPointF(18, 20));
        p.drawLine(QPointF(18, 20), QPointF(25, 12));
    });
    picture("newImage/CloseRoom.png", 64, 32, [](QPainter &p, const QRectF &) {
        roundRect(p, QRectF(2, 4, 60, 24), 12, grey);
        circle(p, QPointF(16, 16), 10, white);
        // The lock fills the free right side of the grey track.
        glyphLock(p, QRectF(38, 7, 18, 18), white);
    });
    // Copyright-fee switch (48 x 24).
    picture("newImage/PayQrChecked.png", 48, 24, [](QPainter &p, const QRectF &) {
        // Same construction as the room toggle: radius 10 on a 20-high track, and the knob moves
        // between x 37 and x 11.
        roundRect(p, QRectF(1, 2, 46, 20), 10, accent);
        circle(p, QPointF(37, 12), 8, white);
    });
    picture("newImage/PayQrUnChecked.png", 48, 24, [](QPainter &p, const QRectF &) {
        roundRect(p, QRectF(1, 2, 46, 20), 10, grey);
        circle(p, QPointF(11, 12), 8, white);
    });
    // Stepper: background 160 x 40 and its minus/plus ends (40 x 40).
    picture("newImage/input-enablenumber.png", 160, 40, [](QPainter &p, const QRectF &r) {
        // One-pixel accent border. Dividers at x 40 and x 119 mark off the 40-wide end areas where
        // the Minus and Plus pictures go.
        roundRect(p, r, 4, white, accent, 1);
        p.fillRect(QRectF(40, 1, 1, 38), QColor("#c9d7f5"));
        p.fillRect(QRectF(119, 1, 1, 38), QColor("#c9d7f5"));
    });
    picture("newImage/input_disablenumber.png", 160, 40, [](QPainter &p, const QRectF &r) {
        roundRect(p, r, 4, QColor("#f2f2f2"), QColor("#d0d0d0"), 1);
        p.fillRect(QRectF(40, 1, 1, 38), QColor("#dddddd"));
        p.fillRect(QRectF(119, 1, 1, 38), QColor("#dddddd"));
    });
    picture("newImage/Minus.png", 40, 40, [](QPainter &p, const QRectF &) {
        p.setPen(line(accent, 2.4));
        p.drawLine(QPointF(13, 20), QPointF(27, 20));
    });
    picture("newImage/Plus.png", 40, 40, [](QPainter &p, const QRectF &) {
        p.setPen(line(accent, 2.4));
        p.drawLine(QPointF(13, 20), QPointF(27, 20));
        p.drawLine(QPointF(20, 13), QPointF(20, 27));
    });
    // Tile marks (tiles are 162 x 103 on the accent).
    picture("newImage/RoomState_Lock.png", 24, 24, [](QPainter &p, const QRectF &) {
        circle(p, QPointF(12, 12), 12, QColor("#ed5c48"));
        glyphLock(p, QRectF(5, 4.5, 14, 14), white);
    });
    // Corner ribbons for the top-left corner of a tile (40 x 40).
    const auto ribbon = [](QPainter &p, const QColor &fill) {
        QPainterPath corner;
        corner.moveTo(0, 0);
        corner.lineTo(40, 0);
        corner.lineTo(0, 40);
        corner.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(corner);
    };
    picture("newImage/paid.png", 40, 40, [ribbon](QPainter &p, const QRectF &) {
        ribbon(p, green);
        QPainterPath tick;
        // The tick stays inside the triangle, because each of its points has x + y below 40.
        tick.moveTo(6, 12);
        tick.lineTo(10, 16);
        tick.lineTo(18, 7);
        p.setBrush(Qt::NoBrush);
        p.setPen(line(white, 2.4));
        p.drawPath(tick);
    });
    picture("newImage/unpaid.png", 40, 40, [ribbon](QPainter &p, const QRectF &) {
        ribbon(p, QColor("#ff4500"));
        p.setPen(line(white, 2.6));
        // Exclamation mark placed in the triangle's corner.
        p.drawLine(QPointF(12, 5.5), QPointF(12, 13));
        circle(p, QPointF(12, 18), 1.7, white);
    });
    picture("newImage/almostTime.png", 32, 32, [](QPainter &p, const QRectF &) {
        // An amber ring with a white centre, and hands pointing up and to the lower right.
        circle(p, QPointF(16, 16), 15, amber);
        circle(p, QPointF(16, 16), 11, white);
        p.setPen(line(amber, 2.4));
        p.drawLine(QPointF(16, 16), QPointF(16, 9));
        p.drawLine(QPointF(16, 16), QPointF(21, 19));
    });
    picture("newImage/renew.png", 32, 32, [](QPainter &p, const QRectF &) {
        circle(p, QPointF(16, 16), 15, QColor("#ff4500"));
        p.setBrush(Qt::NoBrush);
        p.setPen(line(white, 2.4));
        // Two 140-degree arcs, starting at 40 and 220 degrees, leave two opposite 40-degree gaps
        // where the arrow heads go.
        p.drawArc(QRectF(8, 8, 16, 16), 40 * 16, 140 * 16);
        p.drawArc(QRectF(8, 8, 16, 16), 220 * 16, 140 * 16);
        QPainterPath a1;
        // Arrow heads are open polylines, stroked only, since the brush is empty.
        a1.moveTo(22.5, 5.5);
        a1.lineTo(23, 11);
        a1.lineTo(17.5, 10);
        p.drawPath(a1);
        QPainterPath a2;
        a2.moveTo(9.5, 26.5);
        a2.lineTo(9, 21);
        a2.lineTo(14.5, 22);
        p.drawPath(a2);
    });
    picture("newImage/closeBtn.png", 28, 28, [](QPainter &p, const QRectF &) {
        circle(p, QPointF(14, 14), 12, QColor("#e6ecf8"));
        glyphCross(p, QRectF(9.5, 9.5, 9, 9), accent, 2);
    });
    picture("newImage/qrCodeCancel.png", 44, 44, [](QPainter &p, const QRectF &) {
        // A larger cancel button: an accent disc with a white cross.
        circle(p, QPointF(22, 22), 20, accent);
        glyphCross(p, QRectF(15, 15, 14, 14), white, 2.6);
    });
}

// The application's icon for the desktop menu, in the sizes of the hicolor
// icon theme: the logo with a small margin, as icon themes draw theirs.
void drawAppIcons()
{
    // Sizes of the hicolor theme's apps folders; each size gets its own folder under g_root, such
    // as 48x48/apps.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString path = QStringLiteral("%1x%1/apps/korvella.png").arg(size);
        picture(path, size, size, [size](QPainter &p, const QRectF &r) {
            // The margin is 0.5 px for sizes up to 24 and size / 16 above that; for example, 256
            // gives 16 and 32 gives 2.
            const qreal margin = size <= 24 ? 0.5 : size / 16.0;
            glyphLogo(p, r.adjusted(margin, margin, -margin, -margin));
        });
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // --app-icon needs exactly one directory after it; any other call needs exactly one argument,
    // the source directory.
    const bool icons = argc == 3 && qstrcmp(argv[1], "--app-icon") == 0;
    if (argc != 2 && !icons) {
        std::fprintf(stderr,
                     "usage: %s SOURCE_DIR\n"
                     "       %s --app-icon HICOLOR_DIR\n",
                     argv[0], argv[0]);
        return 2;
    }
    // In both modes, the last argument is the output root.
    g_root = QString::fromLocal8Bit(argv[argc - 1]);
    if (icons) {
        drawAppIcons();
    } else {
        drawImages();
        drawNewImages();
    }
    // Reaching this line means every picture was saved, since picture exits at the first failure.
    std::printf("%d pictures written under %s\n", g_count, qPrintable(g_root));
    return 0;
}
