#pragma once

#include "base/common/Object.h"
#include "base/math/Pixel.h"
#include "base/math/Vector2.h"

#include <cstdint>

class wxMemoryDC;

namespace Tessra {

// What the mouse did, as the image pane hands it to the region editor.
enum class MouseEvent : std::int32_t {
    MOVE = 0,
    RELEASE = 1,
    PRESS = 2,
};

// The state of a render region, and what a press at a point would grab. Edge and corner values are
// sums of LEFT, RIGHT, TOP and BOTTOM.
enum class RegionState : std::int32_t {
    NONE = 0,
    // A new region whose end corner follows the cursor.
    DRAWING = 1,
    IDLE = 2,
    // The whole rectangle follows the cursor.
    MOVING = 3,
    LEFT = 4,
    RIGHT = 8,
    TOP = 16,
    BOTTOM = 32,
    TOP_LEFT = 20,
    TOP_RIGHT = 24,
    BOTTOM_LEFT = 36,
    BOTTOM_RIGHT = 40,
    // The close button is held.
    CLOSE = 64,
};

inline bool hasEdge(RegionState const state, RegionState const edge) noexcept {
    return (std::int32_t(state) & std::int32_t(edge)) != 0;
}

namespace Abstract {

// One render region of the frame-buffer window. Positions are image pixels as displayed (origin at
// the top-left pixel, y downwards); `zoom` is the image pane's zoom exponent (one image pixel spans
// 2^zoom screen pixels). Used on the user-interface thread only.
class ImportanceRegion : public Polymorphic {
public:
    virtual bool isPointInside(Pixel point) const = 0;
    // Paints the region onto the pane's buffer; `origin` is the screen position of image pixel (0, 0).
    virtual void draw(wxMemoryDC& dc, Pixel origin, int zoom) const = 0;
    virtual int area() const = 0;
    // Stores `newState`, applies the event and returns `newState`. `delta` is the cursor's travel
    // since the press that began the drag.
    virtual RegionState changeState(Vector2 position, Vector2 delta, RegionState newState, MouseEvent kind) = 0;
    // What a press at `position` would grab; NONE when nothing.
    virtual RegionState getEvent(Vector2 position, int zoom) const = 0;
    // Whether the region is big enough on screen to be kept.
    virtual bool isLargeEnough(int zoom) const = 0;

    RegionState state = RegionState::DRAWING;
};

} // namespace Abstract
} // namespace Tessra
