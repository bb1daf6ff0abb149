#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QSize>

#include <functional>
#include <vector>

// The floating toolbar's pictures and their hit maps, both drawn from one
// description of shapes: each shape's area is filled (without antialiasing)
// with its face colour in the picture and with its code in the map, so the
// artwork a user sees and the region that answers a click can never disagree.

// One area of a picture. code is the map's red value there (-1: the area
// only decorates and keeps the code beneath it); green is the map's green.
struct ArtShape {
    QPainterPath area; // picture pixels
    QColor face;
    int code = -1;
    int green = 0;
    // Drawn (antialiased) over the face: glyphs and labels.
    std::function<void(QPainter&)> decorate;
};

// A whole picture: its size, its background (colour and map code) and its
// shapes, drawn in order.
struct ArtSheet {
    QSize size;
    QColor background;
    int backgroundCode = 0;
    int backgroundGreen = 0;
    std::vector<ArtShape> shapes;
};

// A hit map drawn at a device-pixel ratio; questions are asked in logical
// (picture) pixels.
class HitMap {
public:
    HitMap() = default;
    HitMap(QImage map, qreal ratio) : map_(std::move(map)), ratio_(ratio) {}
    bool isNull() const { return map_.isNull(); }
    qreal ratio() const { return ratio_; }
    const QImage& image() const { return map_; }
    // The red value under the logical point, -1 outside the map.
    int code(double x, double y) const;
    // The green value under the logical point, -1 outside the map.
    int green(double x, double y) const;

private:
    bool pixel(double x, double y, QRgb& out) const;
    QImage map_;
    qreal ratio_ = 1.0;
};

namespace art {

// Sizes of the pictures, in logical pixels.
inline constexpr QSize kTabSize{117, 20};
inline constexpr QSize kPadSize{159, 145};
inline constexpr QSize kPageSize{182, 145};
// The pad's strip that stays in sight beside the edit panel when it is slid in.
inline constexpr int kPadStripWidth = 13;

// Codes the sheets use (one inside each range of the toolbar's tables).
inline constexpr int kTabOpen = 40, kTabMove = 126, kTabRotate = 190, kTabScale = 238;
inline constexpr int kPadTurnLess = 15, kPadTurnMore = 47, kPadTiltLess = 79, kPadTiltMore = 111,
                     kPadLeanMore = 143, kPadLeanLess = 175, kPadSlide = 208, kPadHandle = 240,
                     kPadNothing = 31;
inline constexpr int kPageLayer = 64, kPageShadow = 128, kPageShadowSwitch = 192, kPageNothing = 0;

// Colours of the edit panel's two pages.
QColor layerPageColour();  // RGB 116, 151, 192
QColor shadowPageColour(); // RGB 128, 128, 128

ArtSheet tabSheet();
ArtSheet padSheet();
// The edit panel's picture for the item's page or the shadow's page.
ArtSheet pageSheet(bool layerPage);

// Where the child controls stand on the pictures (logical pixels).
QRect padStepSliderRect();
QRect padSmallArrowRect();
QRect pageNameRect();
QRect pageToolButtonRect(int index); // 0 move, 1 rotate, 2 scale
QRect pageCloseRect();
QRect pageSliderRect(int row); // rows 0 to 2
QRect pageFieldRect(int row);
QRect pageCheckRect();

// The picture at ratio (its devicePixelRatio set, size logical × ratio).
QImage renderPicture(const ArtSheet& sheet, qreal ratio);
HitMap renderHitMap(const ArtSheet& sheet, qreal ratio);

// Pictures of the edit panel's buttons: kind 0 move, 1 rotate, 2 scale,
// 3 close; pressed or released; greyed (rotate and scale on the shadow page).
QPixmap buttonPicture(int kind, bool pressed, bool greyed, qreal ratio);
// The small arrow shown on the pad's strip while the pad is slid out.
QPixmap smallArrowPicture(qreal ratio);

} // namespace art
