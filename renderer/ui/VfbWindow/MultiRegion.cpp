/*
 * Turns mouse events into edits of a list of rectangles and uses those rectangles to mask
 * importance values. A press either starts a new region or grabs an existing one, moves reshape
 * it, and the release keeps or removes it. Each edit works under the lock and notes what happened;
 * the listeners run only after the lock is released. The masking side copies the rectangles under
 * the same lock, then works on its copy, so a long mask does not hold up the editor.
 */
#include "renderer/ui/VfbWindow/MultiRegion.h"

#include "renderer/ui/VfbWindow/RectangularRegion.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace Tessra {

namespace {

// One region's rectangle with ordered corners, copied for a mask.
struct Span {
    // First column and one past the last, in image columns already clipped to the bucket.
    int start;
    int end;
};

int clampTo(float const value, int const upper) noexcept {
    return std::clamp(int(value), 0, upper);
}

} // namespace

// Takes no lock, so no other thread may still be using the object. The active region is a second
// reference to a list entry and has to go too before that region can be freed.
MultiRegion::~MultiRegion() {
    mActive.reset();
    for (int i = 0; i < mRegions.size(); ++i) {
        mRegions[i].reset();
    }
}

void MultiRegion::addRectangularRegion(Bucket const& rectangle) {
    std::lock_guard<SimpleLock> const guard(mLock);
    addLocked(rectangle);
}

// Needs mLock held by the caller; a press adds its region while already inside the lock.
void MultiRegion::addLocked(Bucket const& rectangle) {
    mRegions.push(makeSharedPtr<RectangularRegion>(rectangle, Bucket(Pixel::ZERO, imageSize)));
}

void MultiRegion::finalizeLast(int const zoom) {
    Notices notices;
    {
        std::lock_guard<SimpleLock> const guard(mLock);
        finalizeLastLocked(zoom, notices);
    }
    notify(notices);
}

// Needs mLock held, and takes the last entry to be the one being drawn. The mode ends and the
// notice is set even when the region is discarded or the list is empty.
void MultiRegion::finalizeLastLocked(int const zoom, Notices& notices) {
    auto* const last = mRegions.empty() ? nullptr : dynamic_cast<RectangularRegion*>(mRegions.back().get());
    if (last && last->isLargeEnough(zoom)) {
        last->state = RegionState::IDLE;
        // A drag up or to the left leaves the end corner before the start.
        last->orderCorners();
        notices.redraw = true;
    } else if (!mRegions.empty()) {
        // The stack keeps popped entries: drop the reference so the region goes now.
        mRegions.back().reset();
        mRegions.pop();
    }
    drawingMode = DrawingMode::OFF;
    notices.drawingEnded = true;
}

// Needs mLock held. Later entries move down one place, which keeps creation order, and the freed
// last slot is popped. A region not in the list changes nothing.
void MultiRegion::removeLocked(Abstract::ImportanceRegion const* const region) {
    for (int i = 0; i < mRegions.size(); ++i) {
        if (mRegions[i].get() == region) {
            for (int j = i; j + 1 < mRegions.size(); ++j) {
                mRegions[j] = std::move(mRegions[j + 1]);
            }
            mRegions.back().reset();
            mRegions.pop();
            return;
        }
    }
}

void MultiRegion::removeAll() {
    {
        std::lock_guard<SimpleLock> const guard(mLock);
        mRegions.dealloc();
        // Ends a drag in progress, so later moves have no region to act on.
        mActive.reset();
        drawingMode = DrawingMode::OFF;
    }
    redrawCallbacks();
    changeCallbacks();
}

void MultiRegion::processMouseEvent(Vector2 const position, int const zoom, MouseEvent const kind) {
    Notices notices;
    {
        std::lock_guard<SimpleLock> const guard(mLock);
        // Hit test: the highest handle code wins, among equal codes the earliest region.
        RegionState best = RegionState::NONE;
        int bestIndex = -1;
        for (int i = 0; i < mRegions.size(); ++i) {
            Abstract::ImportanceRegion const* const region = mRegions[i].get();
            // A region still being drawn cannot be grabbed.
            if (!region || region->state == RegionState::DRAWING) {
                continue;
            }
            RegionState const event = region->getEvent(position, zoom);
            // A region answering BOTTOM_RIGHT (40) beats an earlier one answering MOVING (3), and
            // CLOSE (64) beats both. The strict comparison leaves a tie with the earlier region.
            if (int(event) > int(best)) {
                best = event;
                bestIndex = i;
            }
        }

        switch (kind) {
        case MouseEvent::MOVE:
            if (drawingMode == DrawingMode::DRAWING && !mRegions.empty()) {
                if (auto* const last = dynamic_cast<RectangularRegion*>(mRegions.back().get())) {
                    // Only the end follows the cursor and may cross the start; the corners are put
                    // in order when the drawing ends.
                    last->rectangle.end = Pixel(clampTo(position.x, imageSize.x), clampTo(position.y, imageSize.y));
                }
                notices.redraw = true;
            }
            if (mActive) {
                // The delta is the whole travel, not the step since the last move: pressed at x =
                // 100, moves to 110 and then 115 pass 10 and then 15.
                mActive->changeState(position, position - mDragOrigin, mActive->state, MouseEvent::MOVE);
                notices.redraw = true;
                // A dragged region alters the mask at every move; one being drawn is announced at
                // its release.
                notices.changed = drawingMode != DrawingMode::DRAWING;
            }
            break;
        case MouseEvent::RELEASE:
            if (drawingMode == DrawingMode::DRAWING) {
                finalizeLastLocked(zoom, notices);
                notices.redraw = true;
                notices.changed = true;
            } else if (mActive) {
                RegionState const grabbed =
                    mActive->changeState(position, Vector2(), mActive->state, MouseEvent::RELEASE);
                // The close button acts on release, not on press. A region resized below the kept
                // size goes the same way.
                if (grabbed == RegionState::CLOSE || !mActive->isLargeEnough(zoom)) {
                    // mActive still holds a reference here, so the pointer stays valid during the
                    // removal; the reset must come after it.
                    removeLocked(mActive.get());
                }
                mActive.reset();
                notices.redraw = true;
                notices.changed = true;
            }
            break;
        case MouseEvent::PRESS: {
            int const px = int(position.x);
            int const py = int(position.y);
            bool const insideImage = px >= 0 && py >= 0 && px < imageSize.x && py < imageSize.y;
            // An armed press starts a new region even on top of an existing one. Outside the image
            // it falls through and can still grab a handle.
            if (drawingMode == DrawingMode::ARMED && insideImage) {
                drawingMode = DrawingMode::DRAWING;
                // Starts empty, with both corners on the pressed pixel.
                addLocked(Bucket(Pixel(px, py), Pixel(px, py)));
            } else if (bestIndex >= 0) {
                mActive = mRegions[bestIndex];
                mActive->changeState(position, Vector2(), best, MouseEvent::PRESS);
                mDragOrigin = position;
            }
            break;
        }
        }
    }
    notify(notices);
    pointerCallbacks(position, zoom);
}

// Call with mLock released, since a listener may come back to a method that takes it.
void MultiRegion::notify(Notices const& notices) {
    if (notices.redraw) {
        redrawCallbacks();
    }
    if (notices.drawingEnded) {
        drawModeCallbacks(false);
    }
    if (notices.changed) {
        changeCallbacks();
    }
}

bool MultiRegion::applyImportance(Bucket const& bucket, Bitmap<float, false>& importance) const {
    // Step 1: copy the rectangles under the lock; every region masks, also one being drawn, but
    // only finished ones make the mask worth applying.
    std::vector<Bucket> rectangles;
    float finishedArea = 0.f;
    {
        std::lock_guard<SimpleLock> const guard(mLock);
        if (mRegions.empty()) {
            return false;
        }
        rectangles.reserve(std::size_t(mRegions.size()));
        for (int i = 0; i < mRegions.size(); ++i) {
            Abstract::ImportanceRegion const* const region = mRegions[i].get();
            auto const* const rectangular = dynamic_cast<RectangularRegion const*>(region);
            // The cast also yields null for an empty entry.
            if (!rectangular) {
                continue;
            }
            if (region->state != RegionState::DRAWING) {
                finishedArea += float(region->area());
            }
            Bucket const& r = rectangular->rectangle;
            // A region being drawn may have its corners reversed: (50, 40) to (20, 10) is copied
            // as (20, 10) to (50, 40).
            rectangles.emplace_back(Pixel(std::min(r.start.x, r.end.x), std::min(r.start.y, r.end.y)),
                                    Pixel(std::max(r.start.x, r.end.x), std::max(r.start.y, r.end.y)));
        }
    }
    if (finishedArea == 0.f) {
        return false;
    }

    // Step 2: per map row, the column spans of the regions that cross the displayed row, in order;
    // every entry outside them becomes 0. Map rows count from the bottom, regions from the top.
    int const width = importance.width();
    std::vector<Span> spans;
    spans.reserve(rectangles.size());
    for (int y = bucket.start.y; y < bucket.end.y; ++y) {
        // In an image 480 high, map row 0 is displayed row 479.
        int const displayRow = imageSize.y - 1 - y;
        spans.clear();
        for (Bucket const& r : rectangles) {
            if (r.start.y <= displayRow && displayRow < r.end.y) {
                int const start = std::max(r.start.x, bucket.start.x);
                int const end = std::min(r.end.x, bucket.end.x);
                // Drops regions that lie beside the bucket or have no width.
                if (start < end) {
                    spans.push_back({start, end});
                }
            }
        }
        // Ordered starts let one pass from left to right find the gaps, even where regions
        // overlap.
        std::sort(spans.begin(), spans.end(), [](Span const& a, Span const& b) { return a.start < b.start; });
        // Columns are kept relative to the bucket's start from here on.
        float* const row = importance.data() + std::int64_t(y - bucket.start.y) * width;
        // Columns before this one are settled. For a bucket of columns 64 to 128 and spans 70-90,
        // 80-85 and 100-128, it goes 0, 26, 26, 64, and columns 0-5 and 26-35 are zeroed.
        int covered = 0;
        for (Span const& span : spans) {
            int const start = span.start - bucket.start.x;
            if (start > covered) {
                std::fill(row + covered, row + start, 0.f);
            }
            // The maximum keeps a span nested in an earlier one from moving the mark back.
            covered = std::max(covered, span.end - bucket.start.x);
        }
        int const columns = bucket.end.x - bucket.start.x;
        // Clears the rest of the row, which is the whole row when no region crosses it.
        if (covered < columns) {
            std::fill(row + covered, row + columns, 0.f);
        }
    }
    return true;
}

} // namespace Tessra
