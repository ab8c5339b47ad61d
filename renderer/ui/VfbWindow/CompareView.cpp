/*
 * Keeps the two image slots of the comparison and the column that splits them, and reports changes
 * through callback lists. setMain and reset both go through change, which swaps the slot pointers,
 * releases what was replaced, recentres the split where needed and fires compareStateChanged last.
 * The split is held in image columns and converted to window columns for drawing and hit testing,
 * so it stays on the same image column under zoom and scroll. A drag starts in mouseDown, moves
 * the split in mouseMove and ends in mouseUp.
 */
#include "renderer/ui/VfbWindow/CompareView.h"

#include "base/ui/WxUiUtils.h"
#include "renderer/frameBuffer/FrameBuffer.h"

#include <wx/dcmemory.h>
#include <wx/graphics.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace Tessra {

namespace {

constexpr unsigned char LINE_ALPHA = 128;
constexpr double LINE_WIDTH = 2.;
// The gap between the line and a label beside it.
constexpr int LABEL_GAP = 5;

int widthOf(Viewable const* const viewable) {
    return viewable->shown()->getImageSize().x;
}

} // namespace

Pixel CompareView::liveSize() const {
    return main ? main->shown()->getImageSize() : Pixel::ZERO;
}

bool CompareView::isComparing() const noexcept {
    return isSnapshot(A) || isSnapshot(B);
}

void CompareView::setMain(FrameBuffer const* const live) {
    // The previous live viewable goes; slots that showed it would dangle, so they show the new one.
    Viewable* const previous = main.get();
    main.reset(new Viewable(live));
    // The slots are cleared before change runs, because change calls deselect on whatever a slot
    // held and would reach the deleted viewable. `previous` is only compared here, not
    // dereferenced.
    if (A == previous) {
        A = nullptr;
    }
    if (B == previous) {
        B = nullptr;
    }
    change(main.get(), CompareSlot::BOTH);
    resetDone();
}

void CompareView::reset() {
    change(main.get(), CompareSlot::BOTH);
    resetDone();
}

void CompareView::change(Viewable* const viewable, CompareSlot const slot) {
    Pixel const size = liveSize();
    // A viewable that is in neither slot may have been left on another channel, so it is brought
    // to the current one before it is shown.
    if (viewable != A && viewable != B) {
        viewable->select(channel, false);
    }
    // Step 1: a second change to the viewable the slot shows returns the slot to the live render.
    Viewable* shown = viewable;
    bool const slotA = slot == CompareSlot::A || slot == CompareSlot::BOTH;
    // With snapshot S in slot A, change(S, A) puts the live render back into A. BOTH has no such
    // return: it shows the viewable whatever the slots held.
    if (slot == CompareSlot::A && viewable == A) {
        shown = main.get();
    } else if (slot == CompareSlot::B && viewable == B) {
        shown = main.get();
    }

    // Step 2: the slot or slots take the viewable; the one it replaces is released.
    Viewable* replaced = nullptr;
    if (slot == CompareSlot::BOTH) {
        Viewable* const previousA = A;
        A = shown;
        if (previousA) {
            if (previousA != shown) {
                previousA->deselect();
            }
            // Listeners run here while B still holds its old viewable; only the calls further down
            // see both slots updated.
            viewableChanged(previousA, size);
        }
        replaced = B;
        B = shown;
        if (replaced && replaced != shown) {
            replaced->deselect();
        }
    } else if (slotA) {
        replaced = A;
        A = shown;
    } else {
        replaced = B;
        B = shown;
    }
    if (replaced) {
        if (replaced != A && replaced != B) {
            replaced->deselect();
        }
        viewableChanged(replaced, size);
    }

    // Step 3: the split starts at the middle of the image, and moves there again when the image
    // size changes.
    if (split < 0 || (replaced && replaced->shown()->getImageSize() != shown->shown()->getImageSize())) {
        split = widthOf(shown) >> 1;
    }
    // Showing one viewable in both slots recentres the split whatever it was: an image 1921
    // columns wide gives 960.
    if (slot == CompareSlot::BOTH) {
        split = widthOf(shown) >> 1;
    }
    viewableChanged(shown, size);
    compareStateChanged(!isComparing());
}

void CompareView::select(int const newChannel) {
    channel = newChannel;
    if (A) {
        A->select(newChannel, false);
    }
    if (B) {
        B->select(newChannel, false);
    }
    channelSelected(newChannel);
}

void CompareView::updateSplit(int const column) {
    // The upper limit is the width itself, not the last column, so that slot A can fill the whole
    // image. Without a live viewable the size is zero and the split becomes 0. Unlike a drag, this
    // fires no splitMoved.
    split = std::max(0, std::min(column, liveSize().x));
}

String CompareView::getName(CompareSlot const slot) const {
    Viewable const* const viewable = slot == CompareSlot::B ? B : A;
    return viewable ? viewable->getName() : String();
}

int CompareView::getVfbXCoord(Pixel const origin, int const zoomDivisor, int const zoomMultiplier) const {
    // The added 1 comes before the division. With origin 10 and split 101, divisor 2 gives 10 +
    // 102 / 2 = 61, and multiplier 4 gives 10 + 405 = 415.
    return origin.x + (zoomMultiplier * split + 1) / zoomDivisor;
}

void CompareView::drawSplittingLine(wxMemoryDC& dc, Pixel const origin, int const zoomDivisor,
                                    int const zoomMultiplier) {
    if (!isComparing()) {
        return;
    }
    Pixel const size = liveSize();
    int const x0 = std::max(origin.x, 0);
    int const y0 = std::max(origin.y, 0);
    int const width = size.x * zoomMultiplier / zoomDivisor;
    int const height = size.y * zoomMultiplier / zoomDivisor;
    // One snapshot in both slots has no split to show, so a single centred name replaces the line
    // and the two labels.
    if (A == B) {
        dc.SetClippingRegion(x0, y0, width, height);
        drawText(dc, wxPoint(dc.GetSize().GetWidth() / 2, origin.y), A->getName(), wxALIGN_CENTRE);
        return;
    }
    int const lineX = getVfbXCoord(origin, zoomDivisor, zoomMultiplier);
    // The half-transparent pen needs a graphics context. If none can be made, the line is left out
    // and the labels are still drawn.
    std::unique_ptr<wxGraphicsContext> const gc(wxGraphicsContext::Create(dc));
    if (gc) {
        gc->SetPen(wxPen(wxColour(255, 0, 0, LINE_ALPHA), int(LINE_WIDTH)));
        gc->StrokeLine(double(lineX), double(y0), double(lineX), double(y0 + height));
    }
    dc.SetClippingRegion(x0, y0, width, height);
    drawText(dc, wxPoint(lineX, y0), A ? A->getName() : String(), wxALIGN_LEFT);
    drawText(dc, wxPoint(lineX, y0), B ? B->getName() : String(), wxALIGN_RIGHT);
}

void CompareView::drawText(wxMemoryDC& dc, wxPoint const& point, String const& text, int const alignment) {
    dc.SetTextForeground(*wxRED);
    wxFont font = dc.GetFont();
    font.SetWeight(wxFONTWEIGHT_BOLD);
    dc.SetFont(font);
    wxString const label = toWxString(text);
    // Measured after the bold font is set, since bold text is wider. The rectangle has exactly
    // this size, so `left` alone decides the placement.
    wxSize const extent = dc.GetTextExtent(label);
    int left = point.x - extent.x / 2;
    if (alignment == wxALIGN_RIGHT) {
        left = point.x + LABEL_GAP;
    } else if (alignment == wxALIGN_LEFT) {
        left = point.x - LABEL_GAP - extent.x;
    }
    dc.DrawLabel(label, wxNullBitmap, wxRect(left, point.y, extent.x, extent.y), 0, -1);
}

bool CompareView::onLine(Pixel const mouse, int const lineX, int const top, int const zoomDivisor,
                         int const zoomMultiplier) const {
    int const height = liveSize().y * zoomMultiplier / zoomDivisor;
    // Both ends of the range count as hits: for a line at column 400, pointer columns 393 to 407
    // are on it.
    return std::abs(lineX - mouse.x) <= LINE_TOLERANCE && mouse.y >= top && mouse.y <= top + height;
}

void CompareView::mouseDown(Pixel const mouse, Pixel const origin, int const zoomDivisor, int const zoomMultiplier) {
    if (A == B) {
        return;
    }
    int const lineX = getVfbXCoord(origin, zoomDivisor, zoomMultiplier);
    if (onLine(mouse, lineX, std::max(origin.y, 0), zoomDivisor, zoomMultiplier)) {
        dragging = true;
    }
}

int CompareView::mouseMove(Pixel const mouse, Pixel const origin, int const zoomDivisor, int const zoomMultiplier) {
    if (A == B) {
        return wxCURSOR_ARROW;
    }
    int const lineX = getVfbXCoord(origin, zoomDivisor, zoomMultiplier);
    int const hover =
        onLine(mouse, lineX, origin.y, zoomDivisor, zoomMultiplier) ? wxCURSOR_SIZEWE : wxCURSOR_ARROW;
    if (!dragging) {
        return hover;
    }
    // The inverse of getVfbXCoord, up to rounding: 300 window pixels from the origin are column
    // 600 at divisor 2, and 303 are column 75 at multiplier 4. The clamp lets the pointer leave
    // the image during a drag.
    split = std::clamp((mouse.x - origin.x) * zoomDivisor / zoomMultiplier, 0, liveSize().x);
    splitMoved();
    return wxCURSOR_SIZEWE;
}

} // namespace Tessra
