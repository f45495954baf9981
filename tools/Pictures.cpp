// The car hitbox and the red arrow, drawn as shapes for the rasteriser.

#include "Pictures.h"

#include <vector>

using raster::capsule;
using raster::Colour;
using raster::inset;
using raster::intersect;
using raster::Path;
using raster::polygon;
using raster::roundedRect;
using raster::Shape;
using raster::stroke;
using raster::subtract;
using raster::Vec2;

namespace pictures {
namespace {

constexpr int kSamples = 4;  // 4 x 4 samples per pixel

// ---- Hitbox picture ----
constexpr int kHitboxWidth = 300;
constexpr int kHitboxHeight = 480;
// The point the car turns about, where the overlay puts the arrow's centre.
constexpr double kCentreX = 150.0;
constexpr double kCentreY = 253.0;

// Light lines over dark translucent panels, each light line on a soft dark band, so the picture
// reads over bright and dark game views alike.
constexpr Colour kShadow{0, 0, 0, 110};
constexpr Colour kHitboxFill{110, 200, 255, 56};
constexpr Colour kHitboxLine{120, 220, 255, 255};
constexpr Colour kBody{34, 40, 54, 235};
constexpr Colour kBodyLine{236, 240, 248, 255};
constexpr Colour kPanelLine{150, 162, 184, 200};
constexpr Colour kGlass{78, 126, 170, 235};
constexpr Colour kGlassLine{200, 226, 246, 255};
constexpr Colour kRoof{46, 54, 70, 255};
constexpr Colour kTyre{16, 16, 20, 240};
constexpr Colour kTread{48, 48, 56, 255};
constexpr Colour kTyreLine{150, 150, 162, 255};
constexpr Colour kTrim{20, 22, 28, 245};
constexpr Colour kHeadlight{255, 244, 200, 255};
constexpr Colour kTaillight{255, 70, 50, 255};

// Positions across the car are given from its centre line.
Vec2 at(double dx, double y) {
    return {kCentreX + dx, y};
}

// Both sides of the car: the shape made for the right side and its mirror image.
template <typename Make>
void bothSides(raster::Canvas& canvas, Colour colour, Make make) {
    canvas.fill(make(1.0), colour);
    canvas.fill(make(-1.0), colour);
}

void outlined(raster::Canvas& canvas, const Shape& shape, Colour fill, Colour line, double width) {
    canvas.fill(shape, fill);
    canvas.fill(stroke(shape, width), line);
}

// Parts that stick out from under the body are drawn only where the body does not cover them,
// so nothing shows through its translucent paint.
void wheel(raster::Canvas& canvas, const Shape& body, Vec2 centre, double halfWidth,
           double halfHeight) {
    const Shape tyre = roundedRect(centre, halfWidth, halfHeight, 9.0);
    canvas.fill(subtract(stroke(tyre, 5.0), body), kShadow);
    canvas.fill(subtract(tyre, body), kTyre);
    // Tread blocks across the tyre, clipped to it.
    for (double y = centre.y - halfHeight + 8.0; y < centre.y + halfHeight - 4.0; y += 11.0) {
        const Shape block = roundedRect({centre.x, y}, halfWidth, 2.0, 1.0);
        canvas.fill(subtract(intersect(block, inset(tyre, 3.0)), body), kTread);
    }
    canvas.fill(subtract(stroke(tyre, 1.6), body), kTyreLine);
}

Shape bodyShape() {
    // Right half, nose centre to tail centre, then mirrored.
    Path half(at(0, 58));
    half.cubicTo(at(36, 58), at(70, 60), at(84, 74))        // nose
        .cubicTo(at(94, 84), at(97, 100), at(98, 118))      // front corner
        .cubicTo(at(99, 150), at(99, 178), at(93, 205))     // front wing
        .cubicTo(at(88, 232), at(88, 268), at(94, 300))     // waist
        .cubicTo(at(101, 335), at(104, 372), at(104, 410))  // rear haunch
        .cubicTo(at(104, 442), at(96, 460), at(70, 464))    // rear corner
        .cubicTo(at(46, 467), at(20, 467), at(0, 467));     // tail
    return polygon(half.mirrored(kCentreX));
}

Shape glasshouseShape() {
    Path half(at(0, 196));
    half.cubicTo(at(30, 194), at(58, 196), at(68, 206))  // top of the windscreen
        .cubicTo(at(77, 228), at(79, 300), at(72, 352))  // side windows
        .cubicTo(at(66, 372), at(40, 378), at(0, 378));  // rear window
    return polygon(half.mirrored(kCentreX));
}

}  // namespace

raster::Image hitbox() {
    raster::Canvas canvas(kHitboxWidth, kHitboxHeight, kSamples);

    // The hitbox: 268 x 442, centred on the turning point.
    const Shape box = roundedRect({kCentreX, kCentreY}, 134.0, 221.0, 34.0);
    canvas.fill(box, kHitboxFill);
    canvas.fill(stroke(box, 7.0), kShadow);
    canvas.fill(stroke(box, 4.0), kHitboxLine);
    // A small marker at the front edge.
    canvas.fill(polygon({at(0, 34), at(11, 51), at(-11, 51)}), kHitboxLine);

    const Shape body = bodyShape();

    // Wheels at the sides, the rear ones the bigger.
    for (const double side : {1.0, -1.0}) {
        wheel(canvas, body, at(side * 104, 140), 17.0, 38.0);
        wheel(canvas, body, at(side * 108, 392), 20.0, 43.0);
    }

    // Wing mirrors, just ahead of the doors.
    for (const double side : {1.0, -1.0}) {
        const Shape mirror = capsule(at(side * 86, 203), at(side * 110, 213), 6.0);
        canvas.fill(subtract(stroke(mirror, 5.0), body), kShadow);
        canvas.fill(subtract(mirror, body), kBody);
        canvas.fill(subtract(stroke(mirror, 1.8), body), kBodyLine);
    }

    canvas.fill(stroke(body, 6.0), kShadow);
    outlined(canvas, body, kBody, kBodyLine, 2.6);

    // Bonnet: two creases and an air scoop.
    bothSides(canvas, kPanelLine,
              [](double s) { return capsule(at(s * 30, 92), at(s * 38, 184), 0.9); });
    outlined(canvas, roundedRect(at(0, 146), 18.0, 26.0, 6.0), kTrim, kPanelLine, 1.5);

    // Lights: headlights on the nose corners, tail lights at the back.
    bothSides(canvas, kHeadlight,
              [](double s) { return capsule(at(s * 50, 70), at(s * 74, 79), 5.0); });
    bothSides(canvas, kTaillight,
              [](double s) { return capsule(at(s * 52, 459), at(s * 80, 455), 3.2); });

    // Cabin: the glass, with the roof panel over its middle, leaving the windscreen in front,
    // the rear window behind and the side windows between.
    outlined(canvas, glasshouseShape(), kGlass, kGlassLine, 2.0);
    outlined(canvas, roundedRect(at(0, 294), 60.0, 44.0, 16.0), kRoof, kPanelLine, 1.5);

    // Rear wing across the tail.
    outlined(canvas, roundedRect(at(0, 436), 96.0, 9.0, 4.0), kTrim, kBodyLine, 1.6);

    return canvas.resolve();
}

raster::Image arrow() {
    constexpr int kWidth = 100;
    constexpr int kHeight = 400;
    constexpr Colour kRed{230, 30, 30, 255};
    constexpr Colour kEdge{110, 0, 0, 255};
    // Outline width in picture pixels; about 1.75 pixels once scaled to 25 x 100.
    constexpr double kEdgeWidth = 7.0;

    raster::Canvas canvas(kWidth, kHeight, kSamples);
    // The head fills the width, the shaft runs to the bottom; a 2-pixel margin all round keeps
    // the edges clear of the picture's border when it is filtered.
    const Shape outline =
        polygon({{50, 2}, {98, 132}, {67, 132}, {67, 398}, {33, 398}, {33, 132}, {2, 132}});
    canvas.fill(outline, kEdge);
    canvas.fill(raster::inset(outline, kEdgeWidth), kRed);
    return canvas.resolve();
}

}  // namespace pictures
