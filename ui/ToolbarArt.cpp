/*
 * Draws the toolbar art with QPainter. The tab, the nudge pad and the item and shadow pages are
 * each described as an ArtSheet: a size, a background, and shapes that each carry a path, a face
 * colour, a hit code, a green value and an optional decoration. renderPicture paints a sheet for
 * display. renderHitMap paints the same paths flat, with the code in red and the green value in
 * green, so a HitMap lookup names the shape under a point. Fixed rectangle functions give control
 * positions, and buttonPicture and smallArrowPicture draw standalone pixmaps.
 */
#include "ToolbarArt.h"

#include <QFont>
#include <QPainter>
#include <QPolygonF>

#include <cmath>

// Logical coordinates are scaled to map pixels by ratio and then floored. For example, ratio 2 and
// x = 10.7 give column 21. Points that are negative or past the map's size give false.
bool HitMap::pixel(double x, double y, QRgb& out) const {
    if (map_.isNull() || x < 0 || y < 0)
        return false;
    const int px = static_cast<int>(std::floor(x * ratio_));
    const int py = static_cast<int>(std::floor(y * ratio_));
    if (px >= map_.width() || py >= map_.height())
        return false;
    out = map_.pixel(px, py);
    return true;
}

int HitMap::code(double x, double y) const {
    QRgb value = 0;
    // The red channel holds the code renderHitMap filled in: the shape's code or the sheet's
    // backgroundCode. −1 means the point is off the map.
    return pixel(x, y, value) ? qRed(value) : -1;
}

int HitMap::green(double x, double y) const {
    QRgb value = 0;
    // The green channel holds the shape's green value, or the sheet's backgroundGreen.
    return pixel(x, y, value) ? qGreen(value) : -1;
}

namespace art {
namespace {

const QColor kInk(30, 30, 40);
const QColor kWhite(255, 255, 255);
const QColor kButtonFace(236, 238, 242);
const QColor kHandleFace(58, 84, 128);
const QColor kStripFace(92, 124, 168);

QPainterPath rectPath(const QRectF& r) {
    QPainterPath path;
    path.addRect(r);
    return path;
}

QPainterPath roundedPath(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// Leaves the painter's font and pen changed. Callers inside renderPicture run between save and
// restore.
void label(QPainter& p, const QRectF& r, const QString& text, int pixels, const QColor& colour,
           Qt::Alignment align = Qt::AlignCenter, bool bold = false) {
    QFont font = p.font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(r, align, text);
}

// An arrow from (x0, y0) to (x1, y1) with a filled head.
void arrow(QPainter& p, QPointF from, QPointF to, const QColor& colour, qreal width = 1.6,
           qreal head = 4.0) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    const QPointF d = to - from;
    const qreal len = std::hypot(d.x(), d.y());
    // A zero-length arrow draws nothing; only the pen has been changed.
    if (len <= 0)
        return;
    // u is the unit direction and n its normal. The shaft stops 0.8 of a head length short, so its
    // round cap stays under the head. From (0,0) to (10,0) with head 4, the shaft ends at (6.8,0)
    // and the triangle is (10,0), (6,2.8), (6,−2.8).
    const QPointF u = d / len;
    const QPointF n(-u.y(), u.x());
    p.drawLine(from, to - u * head * 0.8);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(QPolygonF{to, to - u * head + n * head * 0.7, to - u * head - n * head * 0.7});
    p.setBrush(Qt::NoBrush);
}

// Four arrows from the centre: the move tool.
void moveGlyph(QPainter& p, QPointF c, qreal r, const QColor& colour) {
    // Each arrow is r long with a head of 0.55 r.
    for (const QPointF d : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)})
        arrow(p, c, c + d * r, colour, 1.4, r * 0.55);
}

// A circle nearly closed with an arrow head: the rotate tool.
void rotateGlyph(QPainter& p, QPointF c, qreal r, const QColor& colour, bool clockwise = true) {
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // Qt arc angles are in sixteenths of a degree, counter-clockwise from three o'clock. The arc
    // starts at 60° and runs 300°, leaving a 60° gap; a negative span runs clockwise.
    p.drawArc(box, 60 * 16, clockwise ? -300 * 16 : 300 * 16);
    // a is the arc's end angle. y is negated because screen y grows downward, and tangent is the
    // direction of travel at that end in screen coordinates.
    const qreal a = (clockwise ? 60.0 - 300.0 : 60.0 + 300.0) * M_PI / 180.0;
    const QPointF tip(c.x() + r * std::cos(a), c.y() - r * std::sin(a));
    const QPointF tangent =
        clockwise ? QPointF(std::sin(a), std::cos(a)) : QPointF(-std::sin(a), -std::cos(a));
    // A very short shaft ending 1.5 past the tip, so mostly the head shows, set along the arc's
    // direction.
    arrow(p, tip - tangent * 0.1, tip + tangent * 1.5, colour, 1.6, r * 0.7);
}

// A diagonal double arrow with a small frame: the scale tool.
void scaleGlyph(QPainter& p, QPointF c, qreal r, const QColor& colour) {
    arrow(p, c, c + QPointF(r, -r), colour, 1.4, r * 0.6);
    arrow(p, c, c + QPointF(-r, r), colour, 1.4, r * 0.6);
    p.setPen(QPen(colour, 1.0));
    // The square is 0.9 r wide, centred under the two diagonal arrows.
    p.drawRect(QRectF(c.x() - r * 0.45, c.y() - r * 0.45, r * 0.9, r * 0.9));
}

void closeGlyph(QPainter& p, QPointF c, qreal r, const QColor& colour) {
    p.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
    p.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
}

// Two small stacked panels: open the panels.
void panelsGlyph(QPainter& p, QPointF c, const QColor& colour) {
    p.setPen(QPen(colour, 1.0));
    p.setBrush(Qt::NoBrush);
    // An outline panel and a filled one offset 4 right and 2 down, drawn over it.
    p.drawRect(QRectF(c.x() - 6, c.y() - 5, 8, 9));
    p.setBrush(colour);
    p.drawRect(QRectF(c.x() - 2, c.y() - 3, 8, 9));
    p.setBrush(Qt::NoBrush);
}

// The rows of the pad: turn, tilt and lean, each a pair of buttons.
struct PadRow {
    const char* name;
    int less;
    int more;
};
// A row's position in this table is the row index that padButtonRect and padArrowGlyph use.
constexpr PadRow kPadRows[3] = {{"Turn", kPadTurnLess, kPadTurnMore},
                                {"Tilt", kPadTiltLess, kPadTiltMore},
                                {"Lean", kPadLeanLess, kPadLeanMore}};
// Rows start at y 26, 58 and 90, each 28 high with a gap of 4.
constexpr int kPadRowTop = 26, kPadRowStep = 32, kPadRowHeight = 28;

QRectF padButtonRect(int row, bool more) {
    // The less button is at x 58 and the more button at x 108, each 46 wide: row 2's more button
    // is (108, 90, 46, 28).
    return QRectF(more ? 108 : 58, kPadRowTop + row * kPadRowStep, 46, kPadRowHeight);
}

void padArrowGlyph(QPainter& p, int row, bool more, QRectF r) {
    const QPointF c = r.center();
    switch (row) {
    case 0: // turn: about the vertical axis
        rotateGlyph(p, c, 7, kInk, more);
        break;
    case 1: // tilt: towards or away from the camera
        // More points down and less points up.
        arrow(p, c + QPointF(0, more ? -8 : 8), c + QPointF(0, more ? 8 : -8), kInk, 2.0, 6);
        break;
    default: { // lean: sideways
        // s mirrors the lean arrow left or right.
        const qreal s = more ? 1 : -1;
        arrow(p, c + QPointF(-4 * s, 8), c + QPointF(6 * s, -8), kInk, 2.0, 6);
        break;
    }
    }
}

// Page rows start at y 79, 101 and 123, each 18 high.
constexpr int kPageRowTop = 79, kPageRowStep = 22, kPageRowHeight = 18;

} // namespace

QColor layerPageColour() {
    return QColor(116, 151, 192);
}

QColor shadowPageColour() {
    return QColor(128, 128, 128);
}

QRect padStepSliderRect() {
    // This sits below the third pad row, which ends at 118.
    return QRect(58, 124, 96, 18);
}

QRect padSmallArrowRect() {
    return QRect(2, 76, 10, 14);
}

QRect pageNameRect() {
    return QRect(6, 24, 170, 20);
}

QRect pageToolButtonRect(int index) {
    // Index 0, 1 and 2 give x 6, 34 and 62: 26 wide with a gap of 2.
    return QRect(6 + index * 28, 48, 26, 26);
}

QRect pageCloseRect() {
    return QRect(150, 48, 26, 26);
}

QRect pageSliderRect(int row) {
    return QRect(64, kPageRowTop + row * kPageRowStep, 74, kPageRowHeight);
}

QRect pageFieldRect(int row) {
    return QRect(142, kPageRowTop + row * kPageRowStep, 34, kPageRowHeight);
}

QRect pageCheckRect() {
    // The check box sits in page row 1, at x 64 to 79. pageSheet places the Cast Shadows label
    // just right of it.
    return QRect(64, kPageRowTop + kPageRowStep, 16, kPageRowHeight);
}

ArtSheet tabSheet() {
    // Any tab pixel no shape covers reads back as kTabOpen in the hit map.
    ArtSheet sheet{kTabSize, QColor(Qt::transparent), kTabOpen, 0, {}};
    const struct {
        int left, width, code;
    } zones[4] = {{0, 45, kTabOpen}, {45, 24, kTabMove}, {69, 24, kTabRotate}, {93, 24, kTabScale}};
    for (int i = 0; i < 4; ++i) {
        const QRectF r(zones[i].left, 0, zones[i].width, kTabSize.height());
        ArtShape shape{rectPath(r), i == 0 ? kHandleFace : kButtonFace, zones[i].code, 0, {}};
        // The index and rectangle are captured by value, so each shape still draws its own glyph
        // after the sheet is returned.
        shape.decorate = [i, r](QPainter& p) {
            const QPointF c = r.center();
            switch (i) {
            case 0:
                panelsGlyph(p, QPointF(r.left() + 11, c.y()), kWhite);
                label(p, r.adjusted(19, 0, 0, 0), "Edit", 10, kWhite,
                      Qt::AlignVCenter | Qt::AlignLeft, true);
                break;
            case 1:
                moveGlyph(p, c, 7, kInk);
                break;
            case 2:
                rotateGlyph(p, c, 6, kInk);
                break;
            default:
                scaleGlyph(p, c, 6, kInk);
                break;
            }
            // The zone's frame, inside its own area.
            p.setPen(QPen(QColor(90, 100, 120), 1.0));
            p.setBrush(Qt::NoBrush);
            // Insetting by half a pixel keeps the 1-pixel line inside the clip path of its own
            // zone.
            p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
        };
        sheet.shapes.push_back(std::move(shape));
    }
    return sheet;
}

ArtSheet padSheet() {
    // Pixels outside every coded shape read back as kPadNothing.
    ArtSheet sheet{kPadSize, kWhite, kPadNothing, 0, {}};
    // The handle along the top, where the panels are grabbed (and where the
    // click that opened them from the tab lands).
    const QRectF handle(0, 0, kPadSize.width(), 20);
    // The handle is 20 high across the full width, with a grip of six dots at its left.
    sheet.shapes.push_back({rectPath(handle), kHandleFace, kPadHandle, 0, [handle](QPainter& p) {
                                p.setPen(Qt::NoPen);
                                p.setBrush(QColor(150, 170, 205));
                                for (int i = 0; i < 3; ++i)
                                    for (int j = 0; j < 2; ++j)
                                        p.drawEllipse(QPointF(4 + j * 4, 5 + i * 5), 1.2, 1.2);
                                label(p, handle.adjusted(18, 0, 0, 0), "Nudge", 11, kWhite,
                                      Qt::AlignVCenter | Qt::AlignLeft, true);
                            }});
    // The strip that stays in sight slides the pad out and back.
    const QRectF strip(0, 20, kPadStripWidth, kPadSize.height() - 20);
    // The strip fills the left edge below the handle; its arrow points left.
    sheet.shapes.push_back({rectPath(strip), kStripFace, kPadSlide, 0, [strip](QPainter& p) {
                                const QPointF c = strip.center();
                                arrow(p, c + QPointF(3, 0), c + QPointF(-4, 0), kWhite, 1.6, 5);
                            }});
    for (int row = 0; row < 3; ++row) {
        const QRectF text(18, kPadRowTop + row * kPadRowStep, 38, kPadRowHeight);
        // Labels carry code −1, so renderHitMap skips them and they read back as kPadNothing.
        sheet.shapes.push_back({rectPath(text), kWhite, -1, 0, [text, row](QPainter& p) {
                                    label(p, text, kPadRows[row].name, 11, kInk,
                                          Qt::AlignVCenter | Qt::AlignLeft);
                                }});
        for (bool more : {false, true}) {
            const QRectF r = padButtonRect(row, more);
            // Each button gets the less or more code from its table row.
            sheet.shapes.push_back({roundedPath(r, 4), kButtonFace,
                                    more ? kPadRows[row].more : kPadRows[row].less, 0,
                                    [r, row, more](QPainter& p) {
                                        p.setPen(QPen(QColor(150, 160, 180), 1.0));
                                        p.setBrush(Qt::NoBrush);
                                        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
                                        padArrowGlyph(p, row, more, r);
                                    }});
        }
    }
    // The Step label spans the same rows as padStepSliderRect, 124 to 142.
    const QRectF step(18, padStepSliderRect().top(), 38, padStepSliderRect().height());
    sheet.shapes.push_back({rectPath(step), kWhite, -1, 0, [step](QPainter& p) {
                                label(p, step, "Step", 11, kInk, Qt::AlignVCenter | Qt::AlignLeft);
                            }});
    return sheet;
}

ArtSheet pageSheet(bool layerPage) {
    const QColor page = layerPage ? layerPageColour() : shadowPageColour();
    ArtSheet sheet{kPageSize, page, kPageNothing, 0, {}};
    // Two tabs, each 91 wide, together span 182.
    const QRectF itemTab(0, 0, 91, 19);
    const QRectF shadowTab(91, 0, 91, 19);
    for (bool item : {true, false}) {
        const QRectF r = item ? itemTab : shadowTab;
        const bool active = item == layerPage;
        // The active tab is lighter, with bold white text. The other is darker, with a dark line
        // along its bottom.
        const QColor face = active ? page.lighter(112) : page.darker(135);
        sheet.shapes.push_back(
            {rectPath(r), face, item ? kPageLayer : kPageShadow, 0, [r, active, item](QPainter& p) {
                 label(p, r, item ? "Item" : "Shadow", 11, active ? kWhite : QColor(215, 220, 230),
                       Qt::AlignCenter, active);
                 if (!active) {
                     p.setPen(QPen(QColor(40, 40, 50), 1.0));
                     p.drawLine(QPointF(r.left(), r.bottom() - 0.5),
                                QPointF(r.right(), r.bottom() - 0.5));
                 }
             }});
    }
    const char* names[3] = {layerPage ? "Opacity" : "Shadow", "Brightness", "Saturation"};
    // The shadow page shows one row, labelled "Shadow"; the item page shows all three.
    const int rows = layerPage ? 3 : 1;
    for (int row = 0; row < rows; ++row) {
        const QRectF text(6, kPageRowTop + row * kPageRowStep, 56, kPageRowHeight);
        sheet.shapes.push_back(
            {rectPath(text), page, -1, 0, [text, name = names[row]](QPainter& p) {
                 label(p, text, name, 10, kWhite, Qt::AlignVCenter | Qt::AlignLeft);
             }});
    }
    if (!layerPage) {
        const QRect box = pageCheckRect();
        // QRect::right() is left + width − 1. With the box at x 64, 16 wide, the text starts at 79
        // + 3 = 82.
        const QRectF text(box.right() + 3, box.top(), 92, box.height());
        sheet.shapes.push_back(
            {roundedPath(text, 3), page.lighter(115), kPageShadowSwitch, 0, [text](QPainter& p) {
                 label(p, text.adjusted(4, 0, 0, 0), "Cast Shadows", 10, kWhite,
                       Qt::AlignVCenter | Qt::AlignLeft);
             }});
    }
    return sheet;
}

QImage renderPicture(const ArtSheet& sheet, qreal ratio) {
    // The image is ratio times the logical size. Its device pixel ratio makes the painter work in
    // logical units.
    QImage image(sheet.size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(sheet.background);
    QPainter p(&image);
    for (const ArtShape& shape : sheet.shapes) {
        // Faces are filled without antialiasing, so their edges match the hit map's pixels.
        // Decorations are clipped to their own shape and antialiased, and restore resets the pen,
        // brush, font and clip.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillPath(shape.area, shape.face);
        if (shape.decorate) {
            p.save();
            p.setClipPath(shape.area);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setRenderHint(QPainter::TextAntialiasing, true);
            shape.decorate(p);
            p.restore();
        }
    }
    return image;
}

HitMap renderHitMap(const ArtSheet& sheet, qreal ratio) {
    QImage map(sheet.size * ratio, QImage::Format_RGB32);
    // The map has no device pixel ratio, so the painter is scaled explicitly.
    map.fill(QColor(sheet.backgroundCode, sheet.backgroundGreen, 0));
    QPainter p(&map);
    p.scale(ratio, ratio);
    // Antialiasing stays off so every pixel holds an exact code, never a blend. Later shapes
    // overwrite earlier ones, in the same order as the picture.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const ArtShape& shape : sheet.shapes) {
        if (shape.code >= 0)
            p.fillPath(shape.area, QColor(shape.code, shape.green, 0));
    }
    p.end();
    // The painter is ended before the image is moved into the HitMap.
    return HitMap(std::move(map), ratio);
}

// Kind 0 is move, 1 rotate, 2 scale, and any other value close. Pressed gives a yellow face with a
// dark border; greyed gives grey ink.
QPixmap buttonPicture(int kind, bool pressed, bool greyed, qreal ratio) {
    const QSize size(22, 22);
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The half-pixel inset keeps the 1-pixel border sharp inside the 22 × 22 image.
    const QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
    p.setPen(QPen(pressed ? QColor(20, 40, 80) : QColor(150, 160, 180), 1.0));
    p.setBrush(pressed ? QColor(255, 214, 92) : kButtonFace);
    p.drawRoundedRect(r, 3, 3);
    const QColor ink = greyed ? QColor(160, 160, 160) : kInk;
    const QPointF c = r.center();
    switch (kind) {
    case 0:
        moveGlyph(p, c, 7, ink);
        break;
    case 1:
        rotateGlyph(p, c, 6, ink);
        break;
    case 2:
        scaleGlyph(p, c, 6, ink);
        break;
    default:
        closeGlyph(p, c, 5, ink);
        break;
    }
    p.end();
    return QPixmap::fromImage(image);
}

QPixmap smallArrowPicture(qreal ratio) {
    // The picture takes its size from padSmallArrowRect and fills with the strip colour. Its arrow
    // points right, opposite to the strip's.
    const QSize size = padSmallArrowRect().size();
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(kStripFace);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c(size.width() / 2.0, size.height() / 2.0);
    arrow(p, c + QPointF(-3, 0), c + QPointF(4, 0), kWhite, 1.6, 5);
    p.end();
    return QPixmap::fromImage(image);
}

} // namespace art
