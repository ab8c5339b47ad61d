#pragma once

// A small antialiased rasteriser for the window images: shapes are inside-tests over continuous
// coordinates (pixel (x, y) covers [x, x + 1) × [y, y + 1), y downwards), covered by 4 × 4 samples
// per pixel and composited over the canvas with straight alpha.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace WindowImages {

struct Colour {
    float r = 0.f;
    float g = 0.f;
    float b = 0.f;
    float a = 1.f;
};

// A colour from 8-bit components, opaque unless an alpha is given.
constexpr Colour rgb(int const r, int const g, int const b, float const a = 1.f) {
    return Colour{float(r) / 255.f, float(g) / 255.f, float(b) / 255.f, a};
}

struct Point {
    float x;
    float y;
};

class Canvas {
public:
    Canvas(int const width, int const height, Colour const fill = Colour{0.f, 0.f, 0.f, 0.f})
        : mWidth(width), mHeight(height), mPixels(std::size_t(width) * std::size_t(height), fill) {}

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    Colour const& at(int const x, int const y) const { return mPixels[std::size_t(y * mWidth + x)]; }

    // Composites `colour` over every pixel by the share of its samples for which inside(x, y) holds.
    template <typename Inside>
    void paint(Colour const& colour, Inside const& inside) {
        for (int y = 0; y < mHeight; ++y) {
            for (int x = 0; x < mWidth; ++x) {
                int covered = 0;
                for (int sy = 0; sy < SAMPLES; ++sy) {
                    for (int sx = 0; sx < SAMPLES; ++sx) {
                        covered +=
                            inside(float(x) + (float(sx) + 0.5f) / SAMPLES, float(y) + (float(sy) + 0.5f) / SAMPLES);
                    }
                }
                if (covered > 0) {
                    over(mPixels[std::size_t(y * mWidth + x)], colour, float(covered) / (SAMPLES * SAMPLES));
                }
            }
        }
    }

    void disc(Colour const& colour, Point const centre, float const radius) {
        paint(colour, [=](float const x, float const y) { return hypot(x - centre.x, y - centre.y) <= radius; });
    }

    void ring(Colour const& colour, Point const centre, float const inner, float const outer) {
        paint(colour, [=](float const x, float const y) {
            float const d = hypot(x - centre.x, y - centre.y);
            return d >= inner && d <= outer;
        });
    }

    // The axis-aligned rectangle from (x0, y0) to (x1, y1).
    void rect(Colour const& colour, float const x0, float const y0, float const x1, float const y1) {
        paint(colour, [=](float const x, float const y) { return x >= x0 && x < x1 && y >= y0 && y < y1; });
    }

    // The outline of that rectangle, `width` wide, inside its edges.
    void frame(Colour const& colour, float const x0, float const y0, float const x1, float const y1,
               float const width) {
        paint(colour, [=](float const x, float const y) {
            bool const outside = x >= x0 && x < x1 && y >= y0 && y < y1;
            bool const inner = x >= x0 + width && x < x1 - width && y >= y0 + width && y < y1 - width;
            return outside && !inner;
        });
    }

    // A stroke from a to b, `width` wide, with round ends.
    void line(Colour const& colour, Point const a, Point const b, float const width) {
        paint(colour, [=](float const x, float const y) { return segmentDistance(Point{x, y}, a, b) <= width / 2.f; });
    }

    // A filled polygon, even-odd rule.
    void polygon(Colour const& colour, std::vector<Point> const& corners) {
        paint(colour, [&](float const x, float const y) { return insidePolygon(corners, Point{x, y}); });
    }

    // Whether `p` lies inside the polygon, even-odd rule.
    static bool insidePolygon(std::vector<Point> const& corners, Point const p) {
        bool inside = false;
        for (std::size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
            Point const& a = corners[i];
            Point const& b = corners[j];
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
                inside = !inside;
            }
        }
        return inside;
    }

private:
    static constexpr int SAMPLES = 4;

    static float hypot(float const dx, float const dy) { return std::sqrt(dx * dx + dy * dy); }

    static float segmentDistance(Point const p, Point const a, Point const b) {
        float const abx = b.x - a.x;
        float const aby = b.y - a.y;
        float const length2 = abx * abx + aby * aby;
        float const t = length2 > 0.f ? std::clamp(((p.x - a.x) * abx + (p.y - a.y) * aby) / length2, 0.f, 1.f) : 0.f;
        return hypot(p.x - a.x - t * abx, p.y - a.y - t * aby);
    }

    // Straight-alpha "over" of `colour` at `coverage` onto `target`.
    static void over(Colour& target, Colour const& colour, float const coverage) {
        float const a = colour.a * coverage;
        float const outA = a + target.a * (1.f - a);
        if (outA <= 0.f) {
            return;
        }
        auto const mix = [&](float const source, float const destination) {
            return (source * a + destination * target.a * (1.f - a)) / outA;
        };
        target = Colour{mix(colour.r, target.r), mix(colour.g, target.g), mix(colour.b, target.b), outA};
    }

    int mWidth;
    int mHeight;
    std::vector<Colour> mPixels;
};

} // namespace WindowImages
