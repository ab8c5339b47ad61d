#pragma once

#include "base/common/SharedPtr.h"
#include "base/common/Stack.h"
#include "base/math/Pixel.h"
#include "base/math/Vector2.h"
#include "base/thread/Lock.h"
#include "renderer/denoising/ImportanceModifier.h"
#include "base/thread/CallbackList.h"
#include "renderer/ui/VfbWindow/ImportanceRegion.h"

namespace Tessra {

// The render regions of the frame-buffer window and their editor. While a render runs, every pixel
// outside all regions gets importance 0, so sampling stays inside them.
//
// Threads: the window edits the regions on the user-interface thread; the importance map's
// recompute calls applyImportance on a render thread. Every edit changes the list and the
// rectangles under the object's lock, and calls its lists after releasing it; applyImportance copies
// the rectangles under the lock and masks without it. Readers on the user-interface thread (the
// pane's drawing) need no lock, as that thread is the only writer.
class MultiRegion : public Abstract::ImportanceModifier {
public:
    enum class DrawingMode : int {
        OFF = 0,
        // The next press inside the image starts a region.
        ARMED = 1,
        // A region is being dragged out; it is the last of the list.
        DRAWING = 2,
    };

    explicit MultiRegion(Pixel imageSize) noexcept : imageSize(imageSize) {}
    ~MultiRegion() override;

    // The editor's one input: a position in image pixels as displayed (fractional when zoomed in)
    // at the pane's zoom exponent.
    void processMouseEvent(Vector2 position, int zoom, MouseEvent kind);
    // Appends a region being drawn, limited to the image; calls no list.
    void addRectangularRegion(Bucket const& rectangle);
    // Ends the drawing of the last region: kept when large enough at the zoom, else discarded; the
    // drawing mode returns to OFF and the draw-mode list is told false.
    void finalizeLast(int zoom);
    // Deletes every region; the drawing mode returns to OFF without telling the draw-mode list.
    void removeAll();

    // Zeroes the entries of pixels outside every region; false, with the map untouched, while no
    // region has an area. The bucket's rows count from the bottom of the image.
    bool applyImportance(Bucket const& bucket, Bitmap<float, false>& importance) const override;

    // The regions in creation order; read on the user-interface thread.
    Stack<SharedPtr<Abstract::ImportanceRegion>> const& regions() const noexcept { return mRegions; }
    // The region grabbed by the current drag; null between drags.
    SharedPtr<Abstract::ImportanceRegion> const& activeRegion() const noexcept { return mActive; }

    Pixel const imageSize;
    // Written by the window's "Region" toggle.
    DrawingMode drawingMode = DrawingMode::OFF;
    // The regions' look changed.
    CallbackList<void()> redrawCallbacks;
    // Told false when a drawing ends.
    CallbackList<void(bool)> drawModeCallbacks;
    // The position and zoom after every mouse event.
    CallbackList<void(Vector2, int)> pointerCallbacks;

private:
    // Which lists an edit calls once the lock is released, in this order.
    struct Notices {
        bool redraw = false;
        bool drawingEnded = false;
        bool changed = false;
    };

    void addLocked(Bucket const& rectangle);
    void finalizeLastLocked(int zoom, Notices& notices);
    void removeLocked(Abstract::ImportanceRegion const* region);
    void notify(Notices const& notices);

    Stack<SharedPtr<Abstract::ImportanceRegion>> mRegions;
    SharedPtr<Abstract::ImportanceRegion> mActive;
    Vector2 mDragOrigin;
    mutable SimpleLock mLock;
};

} // namespace Tessra
