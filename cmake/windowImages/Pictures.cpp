/*
 * Draws each picture and returns it as a PixelImage ready for the encoders. The combo-box and
 * spinner arrows set exact byte values pixel by pixel, while the other pictures are drawn on a
 * Canvas in floating-point coordinates and converted by fromCanvas. Canvas shapes are issued from
 * back to front, so the order of the calls is part of the picture. Coordinates are in pixels with
 * y growing downwards. The functions share only constants, so they can be called in any order.
 */
#include "Pictures.h"

#include "Canvas.h"

#include <cmath>
#include <numbers>

namespace WindowImages {
namespace {

// The arrow functions repeat several of these colours as plain numbers (200, 68, 37 and 0, 114,
// 188), so a change here does not reach them.
constexpr Colour TEXT = rgb(200, 200, 200);
constexpr Colour BACKGROUND = rgb(68, 68, 68);
constexpr Colour DARK = rgb(37, 37, 37);
constexpr Colour SELECTED = rgb(0, 114, 188);
constexpr Colour ACCENT = rgb(39, 147, 255);
constexpr Colour INACTIVE = rgb(120, 120, 120);
constexpr Colour ERROR_RED = rgb(214, 52, 52);
constexpr Colour WARNING_AMBER = rgb(242, 178, 36);
constexpr Colour WHITE = rgb(255, 255, 255);
constexpr Colour BLACK = rgb(0, 0, 0);
constexpr Colour GO_GREEN = rgb(76, 196, 92);

// Sides of the square canvases. Only drawClipboard and drawFloppy scale with the size they are
// given; the other drawings use fixed coordinates and would not follow a change here.
constexpr int ICON = 20;
constexpr int HISTORY_ICON = 16;
constexpr int LOGO = 64;

std::uint8_t toByte(float const value) {
    // Clamping comes first because the cast would wrap: 1.2 would give 306 and end up as 50.
    // Rounding takes 0.5 to 128.
    return std::uint8_t(std::lround(std::clamp(value, 0.f, 1.f) * 255.f));
}

// Without `alpha` the result has 3 channels, as encodeBmp and encodeIco require, and the canvas's
// alpha is dropped.
PixelImage fromCanvas(Canvas const& canvas, bool const alpha) {
    PixelImage image(canvas.width(), canvas.height(), alpha ? 4 : 3);
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            Colour const& c = canvas.at(x, y);
            std::uint8_t* const p = image.at(x, y);
            p[0] = toByte(c.r);
            p[1] = toByte(c.g);
            p[2] = toByte(c.b);
            if (alpha) {
                p[3] = toByte(c.a);
            }
        }
    }
    return image;
}

// A clipboard: board, clip and the lines of a sheet, within `size` pixels.
void drawClipboard(Canvas& canvas, float const size, Colour const& board, Colour const& sheet, Colour const& ink) {
    // Coordinates are laid out on a grid of 20 units, so at size 16 a unit is 0.8 pixels.
    float const u = size / 20.f;
    canvas.rect(board, 3.5f * u, 3 * u, 16.5f * u, 19 * u);
    canvas.rect(sheet, 5.5f * u, 5.5f * u, 14.5f * u, 17 * u);
    canvas.rect(DARK, 7 * u, 1.5f * u, 13 * u, 5 * u);
    for (float const y : {8.5f, 11.f, 13.5f}) {
        canvas.rect(ink, 7 * u, y * u, 13 * u, (y + 1) * u);
    }
}

// A floppy disk in `colour` with its shutter and label cut out, within `size` pixels.
void drawFloppy(Canvas& canvas, float const size, Colour const& colour) {
    float const u = size / 20.f;
    // The fifth point cuts off the upper right corner, from (15, 2) to (18, 5).
    canvas.polygon(colour, {{2 * u, 2 * u}, {15 * u, 2 * u}, {18 * u, 5 * u}, {18 * u, 18 * u}, {2 * u, 18 * u}});
    canvas.rect(DARK, 6 * u, 2 * u, 13 * u, 7 * u);
    canvas.rect(DARK, 5 * u, 11 * u, 15 * u, 18 * u);
    // Drawn after the dark shutter, to leave a slot of the disk's colour inside it.
    canvas.rect(colour, 10.5f * u, 3 * u, 12.5f * u, 6 * u);
}

std::vector<Point> triangle(Point const a, Point const b, Point const c) {
    return {a, b, c};
}

} // namespace

PixelImage comboArrow() {
    constexpr int WIDTH = 15;
    constexpr int HEIGHT = 20;
    PixelImage image(WIDTH, HEIGHT, 3);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            bool const edge = x < 2;
            image.set(x, y, edge ? 37 : 68, edge ? 37 : 68, edge ? 37 : 68);
        }
    }
    // The downward triangle: rows 9 to 12, 7, 5, 3 and 1 pixels wide, centred on column 8.
    for (int row = 0; row < 4; ++row) {
        // Row 0 runs from 5 to 11 and row 3 covers column 8 alone, the middle of columns 2 to 14
        // beside the dark edge.
        for (int x = 5 + row; x <= 11 - row; ++x) {
            image.set(x, 9 + row, 200, 200, 200);
        }
    }
    return image;
}

PixelImage spinnerArrow(bool const up, ArrowLook const look) {
    constexpr int WIDTH = 11;
    constexpr int HEIGHT = 9;
    constexpr int FRAME = 54;
    constexpr int CENTRE = WIDTH / 2;
    struct Look {
        int fill[3];
        int mark[3];
    };
    // Indexed by the value of ArrowLook, so the rows must stay in the order Normal, Hover,
    // Pressed, and a new look needs a row here.
    static constexpr Look LOOKS[] = {
        {{68, 68, 68}, {200, 200, 200}},
        {{68, 68, 68}, {0, 114, 188}},
        {{0, 73, 122}, {0, 114, 188}},
    };
    Look const& colours = LOOKS[int(look)];
    PixelImage image(WIDTH, HEIGHT, 3);
    // Stops one row short; the bottom row has its own colours and is set below.
    for (int y = 0; y < HEIGHT - 1; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            bool const frame = y == 0 || x == 0 || x == WIDTH - 1;
            int const* const c = colours.fill;
            image.set(x, y, frame ? FRAME : c[0], frame ? FRAME : c[1], frame ? FRAME : c[2]);
        }
    }
    // The lit bottom row: like a bordered panel's for the lower arrow, framed for the upper one.
    int const corner = up ? FRAME : 70;
    for (int x = 0; x < WIDTH; ++x) {
        int const v = x == 0 || x == WIDTH - 1 ? corner : 85;
        image.set(x, HEIGHT - 1, v, v, v);
    }
    // The triangle in rows 3 to 5: 1, 3 and 5 pixels wide pointing up, 5, 3 and 1 pointing down.
    for (int row = 0; row < 3; ++row) {
        // Pixels on each side of the centre column 5: pointing up, row 0 has 0 and covers column
        // 5, row 2 has 2 and covers 3 to 7.
        int const half = up ? row : 2 - row;
        for (int x = CENTRE - half; x <= CENTRE + half; ++x) {
            image.set(x, 3 + row, colours.mark[0], colours.mark[1], colours.mark[2]);
        }
    }
    return image;
}

PixelImage errorIcon() {
    Canvas canvas(ICON, ICON);
    // A radius of 9.5 around the middle leaves half a pixel free on each side.
    canvas.disc(ERROR_RED, {10, 10}, 9.5f);
    canvas.line(WHITE, {6.5f, 6.5f}, {13.5f, 13.5f}, 2.4f);
    canvas.line(WHITE, {13.5f, 6.5f}, {6.5f, 13.5f}, 2.4f);
    return fromCanvas(canvas, true);
}

PixelImage warningIcon() {
    Canvas canvas(ICON, ICON);
    canvas.polygon(WARNING_AMBER, triangle({10, 0.8f}, {19.5f, 18.5f}, {0.5f, 18.5f}));
    // The bar and the disc below it form an exclamation mark.
    canvas.line(BLACK, {10, 6.5f}, {10, 12}, 2.2f);
    canvas.disc(BLACK, {10, 15.3f}, 1.3f);
    return fromCanvas(canvas, true);
}

PixelImage clipboardIcon() {
    Canvas canvas(ICON, ICON);
    drawClipboard(canvas, ICON, rgb(168, 124, 72), WHITE, rgb(110, 110, 110));
    return fromCanvas(canvas, true);
}

PixelImage dismissIcon() {
    Canvas canvas(ICON, ICON);
    canvas.ring(TEXT, {10, 10}, 7.5f, 9.3f);
    canvas.line(TEXT, {6.8f, 6.8f}, {13.2f, 13.2f}, 2.f);
    canvas.line(TEXT, {13.2f, 6.8f}, {6.8f, 13.2f}, 2.f);
    return fromCanvas(canvas, true);
}

PixelImage logo() {
    // A hexagon of six triangles in alternating blues, framed in white, on a clear background.
    Canvas canvas(LOGO, LOGO);
    Point const centre{32, 32};
    float const radius = 29.f;
    // Corners lie 60 degrees apart starting at 30, so corner(1) is the lowest point, (32, 61).
    // corner(6) falls on corner(0) again, which lets the loops use i + 1 without wrapping.
    auto const corner = [&](int const i) {
        double const angle = std::numbers::pi / 3.0 * i + std::numbers::pi / 6.0;
        return Point{centre.x + radius * float(std::cos(angle)), centre.y + radius * float(std::sin(angle))};
    };
    for (int i = 0; i < 6; ++i) {
        canvas.polygon(i % 2 == 0 ? SELECTED : ACCENT, triangle(centre, corner(i), corner(i + 1)));
    }
    // A second loop, so that no triangle is filled after the lines on its edges are drawn.
    for (int i = 0; i < 6; ++i) {
        canvas.line(WHITE, corner(i), corner(i + 1), 2.5f);
        canvas.line(WHITE, centre, corner(i), 1.5f);
    }
    // Covers the point where the six spokes meet.
    canvas.disc(WHITE, centre, 4.f);
    return fromCanvas(canvas, true);
}

PixelImage toolbarClipboard() {
    Canvas canvas(ICON, ICON);
    drawClipboard(canvas, ICON, TEXT, BACKGROUND, TEXT);
    return fromCanvas(canvas, true);
}

PixelImage toolbarSave() {
    Canvas canvas(ICON, ICON);
    drawFloppy(canvas, ICON, TEXT);
    return fromCanvas(canvas, true);
}

PixelImage toolbarDuplicate() {
    Canvas canvas(ICON, ICON);
    canvas.frame(TEXT, 2, 2, 13, 13, 1.6f);
    // The front sheet is a filled square with a smaller one in BACKGROUND inside, not a frame, so
    // that it hides the corner of the sheet behind it.
    canvas.rect(TEXT, 7, 7, 18, 18);
    canvas.rect(BACKGROUND, 8.6f, 8.6f, 16.4f, 16.4f);
    return fromCanvas(canvas, true);
}

PixelImage toolbarRefresh() {
    Canvas canvas(ICON, ICON);
    Point const centre{10, 10.5f};
    // Three quarters of a ring with an arrow head at its open end.
    canvas.paint(TEXT, [&](float const x, float const y) {
        float const dx = x - centre.x;
        float const dy = y - centre.y;
        float const d = std::sqrt(dx * dx + dy * dy);
        // Leaves out the upper right quarter: (14, 6) is about 6 from the centre, within the ring,
        // but has dx = 4 and dy = -4.5.
        return d >= 5.f && d <= 7.2f && !(dx > 0.f && dy < 0.f);
    });
    // The tip's height, 4.4, is the middle of the ring's band at the top: 10.5 - 6.1.
    canvas.polygon(TEXT, triangle({10, 0.8f}, {10, 8.f}, {15.f, 4.4f}));
    return fromCanvas(canvas, true);
}

PixelImage toolbarErase() {
    Canvas canvas(ICON, ICON);
    canvas.polygon(TEXT, {{11, 2}, {18.5f, 9.5f}, {10.5f, 17.5f}, {3, 10}});
    // Covers exactly the lower left half of the body; (7, 6) and (14.5, 13.5) are the midpoints of
    // its long sides.
    canvas.polygon(ACCENT, {{3, 10}, {7, 6}, {14.5f, 13.5f}, {10.5f, 17.5f}});
    canvas.rect(TEXT, 2, 18, 18, 19);
    return fromCanvas(canvas, true);
}

PixelImage toolbarStats() {
    Canvas canvas(ICON, ICON);
    // The bars stand on the base line at 18, so a smaller top value means a taller bar.
    canvas.rect(TEXT, 3, 11, 6.5f, 18);
    canvas.rect(TEXT, 8.25f, 4, 11.75f, 18);
    canvas.rect(TEXT, 13.5f, 8, 17, 18);
    canvas.rect(TEXT, 1.5f, 18, 18.5f, 19);
    return fromCanvas(canvas, true);
}

PixelImage toolbarRegion(bool const active) {
    Canvas canvas(ICON, ICON);
    Colour const colour = active ? ACCENT : INACTIVE;
    // The four corner marks of a render region.
    for (float const x : {2.f, 13.f}) {
        for (float const y : {2.f, 13.f}) {
            // The mark's outer edge: 2 stays 2, while 13 becomes 18. The arms grow inwards from
            // it, so the upper right mark has its upright between x = 16.4 and 18.
            float const ex = x < 10 ? x : x + 5;
            float const ey = y < 10 ? y : y + 5;
            canvas.rect(colour, x, ey - (y < 10 ? 0 : 1.6f), x + 5, ey + (y < 10 ? 1.6f : 0));
            canvas.rect(colour, ex - (x < 10 ? 0 : 1.6f), y, ex + (x < 10 ? 1.6f : 0), y + 5);
        }
    }
    canvas.rect(colour, 8, 8, 12, 12);
    return fromCanvas(canvas, true);
}

PixelImage toolbarStart(bool const active) {
    Canvas canvas(ICON, ICON);
    // Both states share one shape and differ only in colour, as in toolbarStop.
    canvas.polygon(active ? GO_GREEN : INACTIVE, triangle({5, 3}, {17, 10}, {5, 17}));
    return fromCanvas(canvas, true);
}

PixelImage toolbarStop(bool const active) {
    Canvas canvas(ICON, ICON);
    canvas.rect(active ? ERROR_RED : INACTIVE, 4, 4, 16, 16);
    return fromCanvas(canvas, true);
}

PixelImage historyDelete() {
    Canvas canvas(HISTORY_ICON, HISTORY_ICON);
    canvas.line(TEXT, {3.5f, 3.5f}, {12.5f, 12.5f}, 2.2f);
    canvas.line(TEXT, {12.5f, 3.5f}, {3.5f, 12.5f}, 2.2f);
    return fromCanvas(canvas, true);
}

PixelImage historySave() {
    Canvas canvas(HISTORY_ICON, HISTORY_ICON);
    drawFloppy(canvas, HISTORY_ICON, TEXT);
    return fromCanvas(canvas, true);
}

PixelImage historyResume() {
    Canvas canvas(HISTORY_ICON, HISTORY_ICON);
    canvas.rect(TEXT, 3, 3, 5.5f, 13);
    canvas.polygon(TEXT, triangle({7, 3}, {14, 8}, {7, 13}));
    return fromCanvas(canvas, true);
}

// `frames` must not be zero. With 24 frames each step turns the wedge by 15 degrees, clockwise
// because y grows downwards; frame 24 would repeat frame 0.
PixelImage animationFrame(int const frame, int const frames) {
    constexpr int SIZE = 15;
    // Filled with BACKGROUND because the image has no alpha and the corners outside the disc stay
    // visible.
    Canvas canvas(SIZE, SIZE, BACKGROUND);
    Point const centre{7.5f, 7.5f};
    canvas.disc(SELECTED, centre, 7.f);
    // A bright wedge of 60 degrees that turns once around the disc over all frames.
    double const start = 2.0 * std::numbers::pi * frame / frames;
    auto const at = [&](double const angle) {
        // Radius 9 exceeds the disc's 7 so that the straight sides between the arc points stay
        // outside the disc; the distance test below trims the wedge to a round edge.
        return Point{centre.x + 9.f * float(std::cos(angle)), centre.y + 9.f * float(std::sin(angle))};
    };
    std::vector<Point> wedge = {centre};
    // Five points span the 60 degrees in four steps of 15.
    for (int i = 0; i <= 4; ++i) {
        wedge.push_back(at(start + std::numbers::pi / 3.0 * i / 4.0));
    }
    canvas.paint(ACCENT, [&](float const x, float const y) {
        float const dx = x - centre.x;
        float const dy = y - centre.y;
        if (dx * dx + dy * dy > 49.f) {
            return false;
        }
        return Canvas::insidePolygon(wedge, Point{x, y});
    });
    // Drawn last, to cover the wedge's tip at the centre.
    canvas.disc(WHITE, centre, 2.f);
    return fromCanvas(canvas, false);
}

} // namespace WindowImages
