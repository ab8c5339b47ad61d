#pragma once

#include "base/math/Bucket.h"
#include "renderer/ui/VfbWindow/ImportanceRegion.h"

namespace Tessra {

// An axis-aligned render region with a close button at its top-right corner. While it is drawn or
// an edge is dragged its end may lie left of or above its start; a release orders the corners.
class RectangularRegion : public Abstract::ImportanceRegion {
public:
    // Screen-pixel sizes of the handles.
    static constexpr int EDGE_TOLERANCE = 5;
    static constexpr int CLOSE_RADIUS = 8;
    static constexpr int CLOSE_INSET = 12;
    static constexpr int CROSS_HALF_SIZE = 5;
    // A region is kept when its on-screen width plus height exceeds twice this.
    static constexpr int MINIMUM_SIZE = 20;

    // A region being drawn; moves and edge drags stay inside `limits`.
    RectangularRegion(Bucket const& rectangle, Bucket const& limits) noexcept
        : rectangle(rectangle), limits(limits), savedRectangle(rectangle) {}

    bool isPointInside(Pixel point) const override;
    void draw(wxMemoryDC& dc, Pixel origin, int zoom) const override;
    int area() const override;
    RegionState changeState(Vector2 position, Vector2 delta, RegionState newState, MouseEvent kind) override;
    RegionState getEvent(Vector2 position, int zoom) const override;
    bool isLargeEnough(int zoom) const override;

    // Start = the component-wise minimum of the corners, end = the maximum.
    void orderCorners() noexcept;

    Bucket rectangle;
    Bucket limits;
    // The rectangle at the press that began the current drag: the reference for moving.
    Bucket savedRectangle;
};

// A length of `screenPixels` on screen in image pixels at the zoom.
float screenToImage(int screenPixels, int zoom) noexcept;

} // namespace Tessra
