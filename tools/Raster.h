// A small CPU rasteriser for the overlay's pictures: shapes are signed distance functions, painted
// in order onto a supersampled canvas and resolved to 8-bit straight-alpha RGBA.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace raster {

struct Vec2 {
    double x = 0.0;
    double y = 0.0;
};

// Axis-aligned bounds of a shape, in pixels.
struct Box {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};

// Straight (non-premultiplied) colour; alpha 255 is opaque.
struct Colour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
};

// A region of the plane: negative distance inside, positive outside, zero on the edge. The
// distance may change no faster than the point moves (true distances do, and so do the
// combinations below); the canvas relies on it to skip pixels far from any edge. The box
// encloses every point with a negative distance.
struct Shape {
    std::function<double(Vec2)> distance;
    Box bounds;
};

Shape roundedRect(Vec2 centre, double halfWidth, double halfHeight, double radius);
Shape capsule(Vec2 a, Vec2 b, double radius);
Shape polygon(std::vector<Vec2> points);

// The band of the given width centred on the shape's edge.
Shape stroke(const Shape& shape, double width);
// The shape shrunk by the given amount on every side.
Shape inset(const Shape& shape, double amount);
// Points inside both shapes.
Shape intersect(const Shape& a, const Shape& b);
// Points inside the first shape but not the second.
Shape subtract(const Shape& a, const Shape& b);

// Builds a closed outline from lines and cubic Bézier curves.
class Path {
public:
    explicit Path(Vec2 start) { points_.push_back(start); }
    Path& lineTo(Vec2 p);
    Path& cubicTo(Vec2 c1, Vec2 c2, Vec2 p);
    // The outline followed by its mirror image across the vertical line x = axis, walked back to
    // the start: draw one half of a left-right symmetric outline, from the axis to the axis.
    std::vector<Vec2> mirrored(double axis) const;
    const std::vector<Vec2>& points() const { return points_; }

private:
    std::vector<Vec2> points_;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

// A transparent canvas sampled on a regular grid of samples x samples points per pixel. Each
// sample takes a coverage from the distance to the edge, so edges come out smooth.
class Canvas {
public:
    Canvas(int width, int height, int samples);
    void fill(const Shape& shape, Colour colour);
    Image resolve() const;

private:
    struct Premultiplied {
        float r = 0.0F;
        float g = 0.0F;
        float b = 0.0F;
        float a = 0.0F;
    };
    int width_;
    int height_;
    int samples_;
    std::vector<Premultiplied> buffer_;  // (width * samples) x (height * samples)
};

}  // namespace raster
