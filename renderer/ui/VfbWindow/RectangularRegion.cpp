/*
 * Holds a render region's geometry, mouse handling, hit test and drawing. The rectangle is kept in
 * image pixels while the handles have fixed screen sizes; zoom, a power-of-two exponent that is
 * negative when zoomed out, converts between them. getEvent names what a point would grab,
 * changeState carries that state through press, moves and release, and draw paints the result.
 * During a drag the corners may be crossed, so isPointInside, area, isLargeEnough and draw work
 * with minima, maxima or absolute values, whereas getEvent reads start as top left and end as
 * bottom right.
 */
#include "renderer/ui/VfbWindow/RectangularRegion.h"

#include <wx/dcmemory.h>
#include <wx/graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace Tessra {

namespace {

// The regions' red, half transparent.
constexpr unsigned char REGION_ALPHA = 128;
constexpr int OUTLINE_WIDTH = 2;

// An image length in screen pixels, as the pane scales whole pixels.
int scaleToScreen(int const imagePixels, int const zoom) noexcept {
    // The right shift drops fractions: 7 image pixels at zoom -2 give 1, where imageToScreen gives
    // 1.75.
    return zoom >= 0 ? imagePixels << zoom : imagePixels >> -zoom;
}

// An image length on screen, exact for zoomed-out views.
float imageToScreen(int const imagePixels, int const zoom) noexcept {
    return zoom >= 0 ? float(imagePixels << zoom) : float(imagePixels) / float(1 << -zoom);
}

// The larger of the two axis distances.
float chebyshev(Vector2 const a, Vector2 const b) noexcept {
    // Comparing this distance with a limit tests a square around the point, which matches the
    // square close button.
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

} // namespace

float screenToImage(int const screenPixels, int const zoom) noexcept {
    // Keeps handles the same size on screen: 5 screen pixels are 1.25 image pixels at zoom 2 and
    // 20 at zoom -2.
    return zoom > 0 ? float(screenPixels) / float(1 << zoom) : float(screenPixels << -zoom);
}

bool RectangularRegion::isPointInside(Pixel const point) const {
    Pixel const& a = rectangle.start;
    Pixel const& b = rectangle.end;
    // Start edges count as inside and end edges do not, so a region without width or height
    // contains no point.
    return std::min(a.x, b.x) <= point.x && point.x < std::max(a.x, b.x) && std::min(a.y, b.y) <= point.y &&
           point.y < std::max(a.y, b.y);
}

int RectangularRegion::area() const {
    return std::abs((rectangle.end.x - rectangle.start.x) * (rectangle.end.y - rectangle.start.y));
}

void RectangularRegion::orderCorners() noexcept {
    // A copy, because start is overwritten before end is computed from the old corners.
    Bucket const r = rectangle;
    rectangle.start = Pixel(std::min(r.start.x, r.end.x), std::min(r.start.y, r.end.y));
    rectangle.end = Pixel(std::max(r.start.x, r.end.x), std::max(r.start.y, r.end.y));
}

// Position and delta are in image pixels, and delta must be the whole travel since the press, not
// the step since the last move. The state is stored first, as draw picks its line style from it.
RegionState RectangularRegion::changeState(Vector2 const position, Vector2 const delta, RegionState const newState,
                                           MouseEvent const kind) {
    state = newState;
    switch (kind) {
    case MouseEvent::PRESS:
        savedRectangle = rectangle;
        break;
    case MouseEvent::RELEASE:
        // Ordered before saving, so that the saved copy and the next hit test both see start at
        // the top left.
        orderCorners();
        savedRectangle = rectangle;
        break;
    case MouseEvent::MOVE:
        // Edges follow the cursor inside the limits; they may pass each other until the release.
        if (hasEdge(newState, RegionState::LEFT)) {
            rectangle.start.x = int(std::max(position.x, float(limits.start.x)));
        }
        if (hasEdge(newState, RegionState::RIGHT)) {
            rectangle.end.x = int(std::min(float(limits.end.x), position.x));
        }
        if (hasEdge(newState, RegionState::TOP)) {
            rectangle.start.y = int(std::max(position.y, float(limits.start.y)));
        }
        if (hasEdge(newState, RegionState::BOTTOM)) {
            rectangle.end.y = int(std::min(float(limits.end.y), position.y));
        }
        if (newState == RegionState::MOVING) {
            // The saved rectangle shifted by the travel, pushed back inside the limits: first past
            // the start, then past the end.
            Pixel shift(int(delta.x), int(delta.y));
            // Starting from the saved rectangle rather than the current one keeps the fractions
            // cut from delta from adding up over many moves.
            Pixel start = savedRectangle.start + shift;
            Pixel end = savedRectangle.end + shift;
            // With limits 0 to 100 and a saved span of 10 to 30, a travel of -25 gives -15 to 5
            // and a push of 15, so 0 to 20. A travel of 80 gives 90 to 110 and is pulled back by
            // 10 to 80 to 100. Both corners get the same correction, so the size never changes.
            Pixel const under(std::max(limits.start.x - start.x, 0), std::max(limits.start.y - start.y, 0));
            start = start + under;
            end = end + under;
            Pixel const over(std::max(end.x - limits.end.x, 0), std::max(end.y - limits.end.y, 0));
            rectangle = Bucket(start - over, end - over);
        }
        break;
    }
    return newState;
}

RegionState RectangularRegion::getEvent(Vector2 const position, int const zoom) const {
    float const t = screenToImage(EDGE_TOLERANCE, zoom);
    float const x0 = float(rectangle.start.x);
    float const y0 = float(rectangle.start.y);
    float const x1 = float(rectangle.end.x);
    float const y1 = float(rectangle.end.y);
    float const inset = screenToImage(CLOSE_INSET, zoom);
    // Tested first because the handles overlap: at zoom 0 the button's square starts 4 pixels from
    // the top and right edges, whose bands reach 5 pixels inwards.
    if (chebyshev(position, Vector2(x1 - inset, y0 + inset)) < screenToImage(CLOSE_RADIUS, zoom)) {
        return RegionState::CLOSE;
    }
    // Corners come before edges; near a corner the edge bands would otherwise answer with one side
    // and no diagonal drag could start.
    if (chebyshev(position, Vector2(x0, y0)) < t) {
        return RegionState::TOP_LEFT;
    }
    if (chebyshev(position, Vector2(x1, y1)) < t) {
        return RegionState::BOTTOM_RIGHT;
    }
    if (chebyshev(position, Vector2(x1, y0)) < t) {
        return RegionState::TOP_RIGHT;
    }
    if (chebyshev(position, Vector2(x0, y1)) < t) {
        return RegionState::BOTTOM_LEFT;
    }
    float const x = position.x;
    float const y = position.y;
    // The edge bands reach the tolerance to both sides of a line but not past its ends, where only
    // the corner squares respond.
    bool const inColumns = x0 <= x && x < x1;
    bool const inRows = y0 <= y && y < y1;
    if (inColumns && y0 - t <= y && y < y0 + t) {
        return RegionState::TOP;
    }
    if (inColumns && y1 - t <= y && y < y1 + t) {
        return RegionState::BOTTOM;
    }
    if (x0 - t <= x && x < x0 + t && inRows) {
        return RegionState::LEFT;
    }
    if (x1 - t <= x && x < x1 + t && inRows) {
        return RegionState::RIGHT;
    }
    int const px = int(x);
    int const py = int(y);
    // What remains inside, clear of all handles, drags the region as a whole.
    if (rectangle.start.x <= px && px < rectangle.end.x && rectangle.start.y <= py && py < rectangle.end.y) {
        return RegionState::MOVING;
    }
    return RegionState::NONE;
}

bool RectangularRegion::isLargeEnough(int const zoom) const {
    int const w = std::abs(rectangle.end.x - rectangle.start.x);
    int const h = std::abs(rectangle.end.y - rectangle.start.y);
    if (zoom >= 0) {
        // Width and height are summed, so a long thin region can pass: at zoom 1, 12 by 9 gives 24
        // + 18 = 42, above 40, while 10 by 10 gives exactly 40 and fails.
        return (w << zoom) + (h << zoom) > 2 * MINIMUM_SIZE;
    }
    // Floats keep the fractions a shift would lose: 83 by 79 at zoom -2 gives 20.75 + 19.75 = 40.5
    // and passes, where shifts would give 39.
    return imageToScreen(w, zoom) + imageToScreen(h, zoom) > float(2 * MINIMUM_SIZE);
}

void RectangularRegion::draw(wxMemoryDC& dc, Pixel const origin, int const zoom) const {
    // Create hands over ownership, hence the unique_ptr. A graphics context blends the
    // half-transparent colours, which plain device-context drawing does not do on every platform.
    std::unique_ptr<wxGraphicsContext> const gc(wxGraphicsContext::Create(dc));
    if (!gc) {
        return;
    }
    Pixel const& a = rectangle.start;
    Pixel const& b = rectangle.end;
    // The origin is where image pixel (0, 0) lies in the target; the minimum and the absolute
    // sizes allow for corners crossed in mid-drag.
    int const left = origin.x + scaleToScreen(std::min(a.x, b.x), zoom);
    int const top = origin.y + scaleToScreen(std::min(a.y, b.y), zoom);
    int const width = scaleToScreen(std::abs(b.x - a.x), zoom);
    int const height = scaleToScreen(std::abs(b.y - a.y), zoom);
    wxColour const red(255, 0, 0, REGION_ALPHA);

    // The outline: dashed while the region is being drawn.
    gc->SetPen(wxPen(red, OUTLINE_WIDTH, state == RegionState::DRAWING ? wxPENSTYLE_SHORT_DASH : wxPENSTYLE_SOLID));
    gc->SetBrush(*wxTRANSPARENT_BRUSH);
    gc->DrawRectangle(left, top, width, height);

    // A region still being drawn, or too small to be kept, gets the outline alone.
    if (state == RegionState::DRAWING || !isLargeEnough(zoom)) {
        return;
    }
    // The close button: a red square with a white cross.
    int const cx = left + width - CLOSE_INSET;
    int const cy = top + CLOSE_INSET;
    gc->SetBrush(wxBrush(red));
    gc->SetPen(wxPen(red, 1));
    // Uses the same inset and radius as the hit test in getEvent, so the painted square and the
    // area that responds stay in line.
    gc->DrawRectangle(cx - CLOSE_RADIUS, cy - CLOSE_RADIUS, 2 * CLOSE_RADIUS, 2 * CLOSE_RADIUS);
    gc->SetPen(wxPen(wxColour(255, 255, 255, REGION_ALPHA), 1));
    wxGraphicsPath cross = gc->CreatePath();
    cross.MoveToPoint(cx - CROSS_HALF_SIZE, cy - CROSS_HALF_SIZE);
    cross.AddLineToPoint(cx + CROSS_HALF_SIZE, cy + CROSS_HALF_SIZE);
    // A second move starts a separate line; without it the cross's strokes would be joined by a
    // third.
    cross.MoveToPoint(cx + CROSS_HALF_SIZE, cy - CROSS_HALF_SIZE);
    cross.AddLineToPoint(cx - CROSS_HALF_SIZE, cy + CROSS_HALF_SIZE);
    gc->StrokePath(cross);
}

} // namespace Tessra
