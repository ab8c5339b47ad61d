#pragma once

#include "base/common/AutoPtr.h"
#include "base/math/Pixel.h"
#include "base/string/String.h"
#include "base/thread/CallbackList.h"
#include "renderer/ui/VfbWindow/Viewable.h"

#include <cstdint>

class wxMemoryDC;
class wxPoint;

namespace Tessra {

class FrameBuffer;

// The slots of the comparison; chosen by value, 0 and 2 pick slot A and any other value slot B.
enum class CompareSlot : std::int32_t {
    A = 0,
    B = 1,
    BOTH = 2,
};

// The A/B comparison of the image pane: slot A's image is shown left of the split column, slot B's
// from it on. While both slots show the live render nothing is compared. Owns the live viewable;
// the slots only point at viewables (snapshots belong to the render history). Used on the
// user-interface thread.
//
// Zoom arguments come from the pane: a length of n image pixels covers n * multiplier / divisor
// window pixels; `origin` is the window position of the image's top-left pixel.
class CompareView {
public:
    // The hit tolerance of the splitting line, in window pixels either side.
    static constexpr int LINE_TOLERANCE = 7;

    CompareView() = default;
    CompareView(CompareView const&) = delete;
    CompareView& operator=(CompareView const&) = delete;

    // Makes the live viewable of `live` and shows it in both slots; a previous live viewable is
    // released (slots that showed it show the new one).
    void setMain(FrameBuffer const* live);
    // Shows `viewable` in a slot or both; a second change to the viewable a slot already shows
    // returns that slot to the live render.
    void change(Viewable* viewable, CompareSlot slot);
    // The live render in both slots.
    void reset();
    // Changes the displayed channel of both slots.
    void select(int channel);
    // The split, clamped to the live image's columns.
    void updateSplit(int column);
    String getName(CompareSlot slot) const;
    // Whether a snapshot is in a slot.
    bool isComparing() const noexcept;

    // The window column of the splitting line.
    int getVfbXCoord(Pixel origin, int zoomDivisor, int zoomMultiplier) const;
    // Draws the line and the slots' labels over the image; leaves the image rectangle as the
    // DC's clipping region.
    void drawSplittingLine(wxMemoryDC& dc, Pixel origin, int zoomDivisor, int zoomMultiplier);
    // One label in red bold type: left of `point` for wxALIGN_LEFT, right of it for
    // wxALIGN_RIGHT, centred otherwise.
    static void drawText(wxMemoryDC& dc, wxPoint const& point, String const& text, int alignment);

    void mouseDown(Pixel mouse, Pixel origin, int zoomDivisor, int zoomMultiplier);
    void mouseUp() noexcept { dragging = false; }
    // Drags the split while dragging; returns the cursor (a wxStockCursor) the pane shows.
    int mouseMove(Pixel mouse, Pixel origin, int zoomDivisor, int zoomMultiplier);

    Viewable* A = nullptr;
    Viewable* B = nullptr;
    AutoPtr<Viewable> main;
    // The image column at which slot B begins; -1 before the first comparison.
    int split = -1;
    int channel = -1;
    bool dragging = false;
    // A viewable entered or left a slot; with the live image size.
    CallbackList<void(Viewable*, Pixel)> viewableChanged;
    CallbackList<void(int)> channelSelected;
    CallbackList<void()> resetDone;
    CallbackList<void()> splitMoved;
    // After every change: true when no snapshot is shown.
    CallbackList<void(bool)> compareStateChanged;

private:
    Pixel liveSize() const;
    bool isSnapshot(Viewable const* viewable) const noexcept { return viewable && viewable != main.get(); }
    // Whether the pointer is within the line's tolerance and the image's rows from `top`.
    bool onLine(Pixel mouse, int lineX, int top, int zoomDivisor, int zoomMultiplier) const;
};

} // namespace Tessra
