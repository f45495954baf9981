// The rasteriser: signed distances of the shapes, supersampled painting and the resolve to RGBA.

#include "Raster.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace raster {
namespace {

double dot(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}
Vec2 sub(Vec2 a, Vec2 b) {
    return {a.x - b.x, a.y - b.y};
}
Vec2 mul(Vec2 a, double s) {
    return {a.x * s, a.y * s};
}

// A negative amount shrinks the box, which is how inset() uses it.
Box grow(Box box, double amount) {
    return {box.x0 - amount, box.y0 - amount, box.x1 + amount, box.y1 + amount};
}

}  // namespace

// The distance is negative inside, zero on the edge and positive outside, the convention every
// shape here keeps. It is measured to an inner rectangle smaller by the radius, then the radius is
// taken off, which rounds the corners; the radius must not exceed either half size. With half
// sizes 134 and 221 and radius 34, a point 134 right of the centre has qx = 34 and qy = -187,
// giving 34 + 0 - 34 = 0: on the edge.
Shape roundedRect(Vec2 centre, double halfWidth, double halfHeight, double radius) {
    const double innerX = halfWidth - radius;
    const double innerY = halfHeight - radius;
    return {
        [=](Vec2 p) {
            const double qx = std::abs(p.x - centre.x) - innerX;
            const double qy = std::abs(p.y - centre.y) - innerY;
            const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
            // The second term counts only inside the inner rectangle, where `outside` is 0;
            // without it the whole interior would read as -radius.
            return outside + std::min(std::max(qx, qy), 0.0) - radius;
        },
        {centre.x - halfWidth, centre.y - halfHeight, centre.x + halfWidth, centre.y + halfHeight}};
}

Shape capsule(Vec2 a, Vec2 b, double radius) {
    const Vec2 ab = sub(b, a);
    const double length2 = dot(ab, ab);
    return {[=](Vec2 p) {
                const Vec2 ap = sub(p, a);
                // Clamping t to the segment gives the round ends. When a and b coincide there is
                // no direction to project on, so t stays 0 and the shape is a circle.
                const double t = length2 > 0.0 ? std::clamp(dot(ap, ab) / length2, 0.0, 1.0) : 0.0;
                const Vec2 d = sub(ap, mul(ab, t));
                return std::sqrt(dot(d, d)) - radius;
            },
            grow({std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)},
                 radius)};
}

// Needs at least one point, and neighbouring points, the last and first included, must differ,
// since each edge's squared length is a divisor. The box is worked out before the points are moved
// into the lambda.
Shape polygon(std::vector<Vec2> points) {
    Box box{points.front().x, points.front().y, points.front().x, points.front().y};
    for (const Vec2& p : points) {
        box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x),
               std::max(box.y1, p.y)};
    }
    return {[v = std::move(points)](Vec2 p) {
                // Nearest edge for the distance, crossings for inside (even-odd).
                double best = dot(sub(p, v[0]), sub(p, v[0]));
                bool inside = false;
                // Starting j at the last point adds the closing edge, so callers need not repeat
                // the first point.
                for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
                    const Vec2 e = sub(v[j], v[i]);
                    const Vec2 w = sub(p, v[i]);
                    const double t = std::clamp(dot(w, e) / dot(e, e), 0.0, 1.0);
                    const Vec2 b = sub(w, mul(e, t));
                    best = std::min(best, dot(b, b));
                    // An edge counts from its lower y, included, to its higher y, excluded. A
                    // vertex shared by two edges is thus not counted twice where the outline
                    // passes through it, and a horizontal edge never counts as a crossing.
                    const bool above = p.y >= v[i].y;
                    const bool below = p.y < v[j].y;
                    const bool left = e.x * w.y > e.y * w.x;
                    if ((above && below && left) || (!above && !below && !left)) {
                        inside = !inside;
                    }
                }
                // Squared distances were compared in the loop, so one root is enough here.
                const double d = std::sqrt(best);
                return inside ? -d : d;
            },
            box};
}

// The line is centred on the shape's edge: a width of 4 covers 2 pixels on either side, so the
// bounds grow by half the width.
Shape stroke(const Shape& shape, double width) {
    const double half = width / 2.0;
    return {[f = shape.distance, half](Vec2 p) { return std::abs(f(p)) - half; },
            grow(shape.bounds, half)};
}

Shape inset(const Shape& shape, double amount) {
    return {[f = shape.distance, amount](Vec2 p) { return f(p) + amount; },
            grow(shape.bounds, -amount)};
}

// The larger distance is negative only where both are. If the bounds do not meet, the box comes
// out inverted, and fill() loops over little or nothing.
Shape intersect(const Shape& a, const Shape& b) {
    return {[f = a.distance, g = b.distance](Vec2 p) { return std::max(f(p), g(p)); },
            {std::max(a.bounds.x0, b.bounds.x0), std::max(a.bounds.y0, b.bounds.y0),
             std::min(a.bounds.x1, b.bounds.x1), std::min(a.bounds.y1, b.bounds.y1)}};
}

// Negating b's distance swaps its inside and outside. Cutting cannot enlarge a, so its bounds
// still hold.
Shape subtract(const Shape& a, const Shape& b) {
    return {[f = a.distance, g = b.distance](Vec2 p) { return std::max(f(p), -g(p)); }, a.bounds};
}

Path& Path::lineTo(Vec2 p) {
    points_.push_back(p);
    return *this;
}

// The curve starts at the last point stored, so the path must already have one. That point is not
// added again: i starts at 1, and at i = 32 the weights leave exactly p.
Path& Path::cubicTo(Vec2 c1, Vec2 c2, Vec2 p) {
    // Fine enough that the flattening never shows at these picture sizes.
    constexpr int kSteps = 32;
    const Vec2 p0 = points_.back();
    for (int i = 1; i <= kSteps; ++i) {
        const double t = static_cast<double>(i) / kSteps;
        const double u = 1.0 - t;
        const double w0 = u * u * u;
        const double w1 = 3.0 * u * u * t;
        const double w2 = 3.0 * u * t * t;
        const double w3 = t * t * t;
        points_.push_back({w0 * p0.x + w1 * c1.x + w2 * c2.x + w3 * p.x,
                           w0 * p0.y + w1 * c1.y + w2 * c2.y + w3 * p.y});
    }
    return *this;
}

// Walks back from the last point but one to the second, so the outline runs on round the other
// side. Repeating the shared ends would give polygon() edges of no length. About axis 150, x = 254
// becomes 46.
std::vector<Vec2> Path::mirrored(double axis) const {
    std::vector<Vec2> out = points_;
    // The two ends lie on the axis and are shared by both halves.
    for (std::size_t i = points_.size() - 1; i-- > 1;) {
        out.push_back({2.0 * axis - points_[i].x, points_[i].y});
    }
    return out;
}

Canvas::Canvas(int width, int height, int samples)
    : width_(width),
      height_(height),
      samples_(samples),
      buffer_(static_cast<std::size_t>(width) * samples * height * samples) {}

// Paints over what earlier calls left, so the order of calls is the stacking order.
void Canvas::fill(const Shape& shape, Colour colour) {
    const double step = 1.0 / samples_;
    const std::size_t columns = static_cast<std::size_t>(width_) * samples_;
    // Samples within one sample spacing of the bounds can still be partly covered.
    const Box box = grow(shape.bounds, step);
    // Whole pixels touched by the box, cut to the canvas so that no index leaves the buffer.
    const int x0 = std::max(0, static_cast<int>(std::floor(box.x0)));
    const int x1 = std::min(width_, static_cast<int>(std::ceil(box.x1)));
    const int y0 = std::max(0, static_cast<int>(std::floor(box.y0)));
    const int y1 = std::min(height_, static_cast<int>(std::ceil(box.y1)));
    // Distances change no faster than the points move, so a pixel whose centre lies further from
    // the edge than this is wholly inside or wholly outside, at every one of its samples.
    const double reach = (0.5 - step / 2.0) * std::sqrt(2.0) + step / 2.0 + 1e-6;
    const float alpha = static_cast<float>(colour.a) / 255.0F;
    const Premultiplied paint{static_cast<float>(colour.r) / 255.0F * alpha,
                              static_cast<float>(colour.g) / 255.0F * alpha,
                              static_cast<float>(colour.b) / 255.0F * alpha, alpha};
    const auto blend = [&paint](Premultiplied& dst, float k) {
        // Colours are already multiplied by alpha, so one factor fades all four channels of what
        // lies beneath.
        const float keep = 1.0F - paint.a * k;
        dst.r = paint.r * k + dst.r * keep;
        dst.g = paint.g * k + dst.g * keep;
        dst.b = paint.b * k + dst.b * keep;
        dst.a = paint.a * k + dst.a * keep;
    };
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const double centre = shape.distance({x + 0.5, y + 0.5});
            if (centre >= reach) {
                continue;
            }
            const bool inside = centre <= -reach;
            for (int sy = 0; sy < samples_; ++sy) {
                const std::size_t row = static_cast<std::size_t>(y * samples_ + sy) * columns;
                for (int sx = 0; sx < samples_; ++sx) {
                    Premultiplied& dst = buffer_[row + static_cast<std::size_t>(x) * samples_ + sx];
                    if (inside) {
                        blend(dst, 1.0F);
                        continue;
                    }
                    // A box filter one sample wide across the edge.
                    const Vec2 p{x + (sx + 0.5) * step, y + (sy + 0.5) * step};
                    // With 4 samples a side, step is 0.25: distance 0 gives 0.5, -0.125 gives 1
                    // and 0.125 gives 0.
                    const double coverage = std::clamp(0.5 - shape.distance(p) / step, 0.0, 1.0);
                    if (coverage > 0.0) {
                        blend(dst, static_cast<float>(coverage));
                    }
                }
            }
        }
    }
}

// Averages each pixel's samples, then divides the colour by alpha, as the image holds colours not
// multiplied by it. If 8 of 16 samples are opaque with red 230 and the rest are empty, alpha is
// 0.5, stored as 128, and red is still 230.
Image Canvas::resolve() const {
    Image image{width_, height_,
                std::vector<std::uint8_t>(static_cast<std::size_t>(width_) * height_ * 4)};
    const int columns = width_ * samples_;
    const double count = static_cast<double>(samples_) * samples_;
    const auto toByte = [](double v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    };
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            double r = 0.0;
            double g = 0.0;
            double b = 0.0;
            double a = 0.0;
            for (int sy = 0; sy < samples_; ++sy) {
                for (int sx = 0; sx < samples_; ++sx) {
                    const Premultiplied& s =
                        buffer_[static_cast<std::size_t>(y * samples_ + sy) * columns +
                                x * samples_ + sx];
                    r += s.r;
                    g += s.g;
                    b += s.b;
                    a += s.a;
                }
            }
            std::uint8_t* out = &image.rgba[(static_cast<std::size_t>(y) * width_ + x) * 4];
            const std::uint8_t alpha = toByte(a / count);
            // Also keeps the divisions below from running with a = 0.
            if (alpha == 0) {
                out[0] = out[1] = out[2] = out[3] = 0;  // clean transparent pixels
                continue;
            }
            out[0] = toByte(r / a);
            out[1] = toByte(g / a);
            out[2] = toByte(b / a);
            out[3] = alpha;
        }
    }
    return image;
}

}  // namespace raster
