/*
 * Paints the rendered image with its zoom, scrolling and A/B comparison, and turns mouse and
 * gesture input into actions on it. render works out imageOffset, reads the visible samples from
 * the viewables in the slots, scales them into a client-sized bitmap and draws the line or the
 * regions on top. The input handlers map client points to image pixels with that same imageOffset,
 * so they follow the last paint. Left presses go to the split line and the regions, right presses
 * open the pixel probe, and middle drags pan. Changes reach the screen through callbacks that call
 * Refresh.
 */
#include "renderer/ui/VfbWindow/DrawPane.h"

#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/ui/VfbWindow/CompareView.h"
#include "renderer/ui/VfbWindow/MultiRegion.h"
#include "renderer/ui/VfbWindow/PixelProbe.h"
#include "renderer/ui/VfbWindow/RectangularRegion.h"
#include "renderer/ui/VfbWindow/VfbCallbacks.h"
#include "renderer/ui/VfbWindow/VfbFrame.h"

#include <wx/dcbuffer.h>
#include <wx/rawbmp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace Tessra {

namespace {

// Around the image.
constexpr unsigned char BACKGROUND = 37;
// The readout of a paint: in parallel, colour mapped, with the render stamp and the splats.
Flags<GetRegionFlags> const PAINT_FLAGS = GetRegionFlags::PARALLEL | GetRegionFlags::COLOR_MAPPED |
                                          GetRegionFlags::RENDER_STAMP | GetRegionFlags::DENOISE_BLEND;
// The probe's mapped readout: colour mapped, with the splats.
Flags<GetRegionFlags> const PROBE_FLAGS = GetRegionFlags::COLOR_MAPPED | GetRegionFlags::DENOISE_BLEND;
wxSize const MIN_PANE_SIZE(50, 50);

Pixel toPixel(wxPoint const point) {
    return Pixel(point.x, point.y);
}

// One zoom level's client offset of an image pixel: arithmetic shifts both ways.
int toImage(int const screen, int const zoom) {
    // At zoom 2 a client offset of 13 is image pixel 13 >> 2 = 3, and at zoom -1 it is 26. The
    // shift rounds down, so offset -1 gives -1 and a point just left of the image is not taken for
    // pixel 0.
    return zoom >= 0 ? screen >> zoom : screen * (1 << -zoom);
}

// The columns of `right` from `from` on over those of `samples`: B's side of the comparison.
void copyColumnsFrom(Bitmap<RgbBytes, false>& samples, Bitmap<RgbBytes, false> const& right, int const from) {
    // The two images can differ in size, so only the part they share is overwritten. `from` must
    // not be negative; a value past the width copies nothing.
    int const width = std::min(samples.width(), right.width());
    for (int y = 0; y < std::min(samples.height(), right.height()); ++y) {
        for (int x = from; x < width; ++x) {
            samples(x, y) = right(x, y);
        }
    }
}

// The sample column each client column shows, -1 where it shows none.
std::vector<int> sampleColumns(Bitmap<RgbBytes, false> const& samples, int const clientWidth, int const ox,
                               int const zoom, int const div, int const firstColumn) {
    std::vector<int> sampleColumn(std::size_t(clientWidth), -1);
    int const columnBase = firstColumn / div;
    // Columns left of the image keep -1. Below zoom 0 one sample stands for `div` image pixels, so
    // both terms are in samples: with div 2, ox -50 and firstColumn 100, column 0 gives 100 / 2 -
    // 50 = 0. From zoom 0 up a sample is an image pixel: at zoom 2, ox -40 and firstColumn 10,
    // column 5 gives (45 >> 2) - 10 = 1.
    for (int x = std::max(0, ox); x < clientWidth; ++x) {
        int const column = toImage(x - ox, zoom) / (zoom < 0 ? div : 1) - (zoom < 0 ? columnBase : firstColumn);
        if (column >= 0 && column < samples.width()) {
            sampleColumn[std::size_t(x)] = column;
        }
    }
    return sampleColumn;
}

// Every pixel of the buffer: the sample of its column and of the row sampleRowOf(y) gives, the
// background where either is -1.
void paintRows(wxBitmap& buffer, Bitmap<RgbBytes, false> const& samples, std::vector<int> const& sampleColumn,
               auto const& sampleRowOf) {
    // The table must have one entry per buffer column, since this loop bound comes from it and not
    // from the bitmap.
    int const cw = int(sampleColumn.size());
    wxNativePixelData data(buffer);
    wxNativePixelData::Iterator rowStart(data);
    for (int y = 0; y < buffer.GetHeight(); ++y) {
        wxNativePixelData::Iterator p = rowStart;
        int const sampleRow = sampleRowOf(y);
        if (sampleRow < 0) {
            for (int x = 0; x < cw; ++x, ++p) {
                p.Red() = p.Green() = p.Blue() = BACKGROUND;
            }
        } else {
            // Rows lie one after another without padding. The row index is widened first so that
            // the product is formed in 64 bits.
            RgbBytes const* const row = samples.data() + std::int64_t(sampleRow) * samples.width();
            for (int x = 0; x < cw; ++x, ++p) {
                int const column = sampleColumn[std::size_t(x)];
                if (column < 0) {
                    p.Red() = p.Green() = p.Blue() = BACKGROUND;
                } else {
                    RgbBytes const& sample = row[column];
                    p.Red() = sample.r;
                    p.Green() = sample.g;
                    p.Blue() = sample.b;
                }
            }
        }
        // Moves on from the start of the row; `p` has already run to the end of it and cannot be
        // used for the step.
        rowStart.OffsetY(data, 1);
    }
}

} // namespace

// The parent's parent must be a VfbFrame whose compareView already exists: the constructor uses
// both at once, without a check.
DrawPane::DrawPane(wxWindow* const parent)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL, wxPanelNameStr),
      frame(dynamic_cast<VfbFrame*>(parent->GetParent())) {
    // render covers every pixel of the client area, so the background is not erased first, which
    // would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetScrollRate(SCROLL_UNIT, SCROLL_UNIT);
    SetMinSize(MIN_PANE_SIZE);
    compareView = frame->compareView;
    // The callback lists receive weak pointers only. The pane's members keep the callables alive,
    // so a subscription ends when its member is overwritten or the pane is destroyed, and `this`
    // is not used after that.
    onViewableChanged = makeWrapperFunctionPtr([this](Viewable*, Pixel) { Refresh(true, nullptr); });
    onChannelSelected = makeWrapperFunctionPtr([this](int) { Refresh(true, nullptr); });
    onSplitMoved = makeWrapperFunctionPtr([this] { Refresh(true, nullptr); });
    onRenderStart = makeWrapperFunctionPtr([this](Pixel, bool const viewFixed) {
        // The live viewable follows the frame buffer the host renders into now.
        bool const newLive = !compareView->main || compareView->main->shown() != frame->frameBuffer;
        // An empty slot or a new frame buffer needs a new live viewable. Otherwise the comparison
        // returns to the live render, except in a fixed view, which keeps the snapshots in their
        // slots.
        if (!compareView->A || !compareView->B || newLive) {
            compareView->setMain(frame->frameBuffer);
        } else if (!viewFixed) {
            compareView->reset();
        }
    });
    compareView->viewableChanged.add(WeakPtr<Function<void(Viewable*, Pixel)>>(onViewableChanged));
    compareView->channelSelected.add(WeakPtr<Function<void(int)>>(onChannelSelected));
    compareView->splitMoved.add(WeakPtr<Function<void()>>(onSplitMoved));
    frame->renderStartCallbacks.add(WeakPtr<Function<void(Pixel, bool)>>(onRenderStart));

    Bind(wxEVT_PAINT, &DrawPane::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &DrawPane::OnLeftClick, this);
    Bind(wxEVT_LEFT_UP, &DrawPane::OnLeftClick, this);
    Bind(wxEVT_RIGHT_DOWN, &DrawPane::OnRightClick, this);
    Bind(wxEVT_RIGHT_UP, &DrawPane::OnRightClick, this);
    Bind(wxEVT_MOTION, &DrawPane::OnMouseMotion, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &DrawPane::OnCaptureLost, this);
    Bind(wxEVT_MIDDLE_DOWN, &DrawPane::OnMiddleDown, this);
    Bind(wxEVT_SIZE, &DrawPane::OnResize, this);
    Bind(wxEVT_KILL_FOCUS, &DrawPane::OnFocusLost, this);
    // The trackpad pinch of this toolkit is the zoom gesture.
    EnableTouchEvents(wxTOUCH_ZOOM_GESTURE);
    Bind(wxEVT_GESTURE_ZOOM, &DrawPane::OnGestureZoom, this);
}

DrawPane::~DrawPane() {
    // wxWidgets requires a window to give up the mouse capture before it is destroyed.
    if (GetCapture() == this) {
        ReleaseMouse();
    }
}

Pixel DrawPane::imageSize() const {
    return frame->frameBuffer ? frame->frameBuffer->getImageSize() : Pixel::ZERO;
}

bool DrawPane::isComparing() const {
    return compareView->isComparing();
}

Pixel DrawPane::getCurrentSize() const {
    Pixel const size = imageSize();
    // Multiplied before dividing, and rounded down: 1923 columns at multiplier 1 and divisor 4 are
    // shown as 480.
    return Pixel(size.x * zoomMultiplier() / zoomDivisor(), size.y * zoomMultiplier() / zoomDivisor());
}

Pixel DrawPane::imagePixel(Pixel const clientPoint) const {
    // Uses the offset of the last paint, so after a scroll or zoom the result is current only once
    // render has run. It can lie outside the image; callers that need a pixel of it check the
    // range.
    return Pixel(toImage(clientPoint.x - imageOffset.x, zoom), toImage(clientPoint.y - imageOffset.y, zoom));
}

Vector2 DrawPane::imagePosition(Pixel const clientPoint) const {
    int const dx = clientPoint.x - imageOffset.x;
    int const dy = clientPoint.y - imageOffset.y;
    if (zoom >= 0) {
        // Zoomed in, the fraction within a pixel is kept: at zoom 2 a client offset of 13 is 3.25.
        // Zoomed out, a client pixel covers several image pixels and the position is a whole
        // number.
        float const scale = 1.f / float(1 << zoom);
        return Vector2(float(dx) * scale, float(dy) * scale);
    }
    return Vector2(float(toImage(dx, zoom)), float(toImage(dy, zoom)));
}

bool DrawPane::inActiveArea(Pixel const clientPoint) const {
    Pixel const p = imagePixel(clientPoint);
    Pixel const size = imageSize();
    return p.x >= 0 && p.y >= 0 && p.x < size.x && p.y < size.y;
}

// Returns true only when it has fitted the zoom and written `displayedSize`; otherwise the
// caller's value is untouched. A fit happens only for an image size other than the last one
// fitted, so rendering again at the same size keeps the zoom the user chose.
bool DrawPane::startRender(Pixel const available, bool const viewFixed, Pixel& displayedSize) {
    bool fitted = false;
    Pixel const size = imageSize();
    if (viewFixed) {
        zoom = 0;
    } else if (size != lastImageSize) {
        // Halve until the image fits the screen less its margins, down to the smallest zoom.
        Pixel shown = size;
        zoom = 0;
        // If 1300 by 900 pixels remain after the margins, an image of 5000 by 3000 is halved to
        // 2500 by 1500 and then to 1250 by 750, which is zoom -2, provided MIN_ZOOM allows it.
        while ((shown.y > available.y - FIT_MARGIN_Y || shown.x > available.x - FIT_MARGIN_X) && zoom > MIN_ZOOM) {
            --zoom;
            shown = Pixel(shown.x >> 1, shown.y >> 1);
        }
        lastImageSize = size;
        displayedSize = shown;
        fitted = true;
    }
    zoomChanged();
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The regions of this render redraw the pane and shape its cursor.
    SharedPtr<MultiRegion> const regions = frame->regions;
    if (regions) {
        // Assigning these members drops the callables of the previous render, which ends their
        // registrations with the older regions. The captured pointer keeps this render's regions
        // alive as long as the callable.
        onRegionsPointer = makeWrapperFunctionPtr(
            [this, regions](Vector2 const position, int const atZoom) { setCursorFor(position, atZoom); });
        onRegionsRedraw = makeWrapperFunctionPtr([this] { Refresh(true, nullptr); });
        regions->pointerCallbacks.add(WeakPtr<Function<void(Vector2, int)>>(onRegionsPointer));
        regions->redrawCallbacks.add(WeakPtr<Function<void()>>(onRegionsRedraw));
    }
    return fitted;
}

void DrawPane::zoomChanged() {
    Pixel const size = getCurrentSize();
    // The virtual size sets the range of the scroll bars, so it has to follow each change of zoom
    // or image size.
    SetVirtualSize(size.x, size.y);
    frame->updateTitlebar();
}

void DrawPane::doZoom(Pixel const anchor, bool const zoomIn) {
    if (frame->callbacks && frame->callbacks->isViewFixed()) {
        return;
    }
    if ((zoomIn && zoom == MAX_ZOOM) || (!zoomIn && zoom == MIN_ZOOM)) {
        return;
    }
    // The image pixel under the anchor stays there: scroll by its travel at the new zoom.
    Pixel const before = imagePixel(anchor);
    zoom += zoomIn ? 1 : -1;
    // Both readings use the same imageOffset, so the difference is purely the effect of the zoom.
    // From zoom 0 to 1 with the anchor 100 pixels into the image, it moves from pixel 100 to 50,
    // and 50 * 2 = 100 pixels of scrolling bring it back.
    Pixel const after = imagePixel(anchor);
    Pixel const delta((before.x - after.x) * zoomMultiplier() / zoomDivisor(),
                      (before.y - after.y) * zoomMultiplier() / zoomDivisor());
    Freeze();
    // A remainder left from panning would shift the anchor.
    panRemainder = Pixel::ZERO;
    // Scrolling is limited to the virtual size. Zooming in therefore enlarges that first, and
    // zooming out scrolls while the larger range still holds.
    if (zoomIn) {
        zoomChanged();
        scrollBy(delta);
    } else {
        scrollBy(delta);
        zoomChanged();
    }
    Thaw();
    Refresh(true, nullptr);
}

void DrawPane::magnify(float const change, wxPoint const clientPoint) {
    // `magnification` is a fractional zoom that collects small changes until they amount to a
    // level. From zoom 0, a change of 0.3 gives 0.6 and no step; a second gives 1.2, and the pane
    // zooms in once. However large the change, one call moves at most one level.
    magnification += 2.f * change;
    int const steps = int(magnification - float(zoom));
    if (steps != 0) {
        doZoom(toPixel(clientPoint), steps > 0);
    }
    // A call without change marks a pause, and the collected fraction is dropped.
    if (change == 0.f) {
        magnification = float(zoom);
    }
}

void DrawPane::scrollBy(Pixel const distance) {
    // Scrolling works in whole units, so the pixels left over are carried into the next call. For
    // a unit of 10, two moves of 7 scroll by 0 and then 1 unit and leave 4. Quotient and remainder
    // share their sign, so this holds for negative moves too.
    Pixel const d = distance + panRemainder;
    Pixel const units(d.x / SCROLL_UNIT, d.y / SCROLL_UNIT);
    panRemainder = Pixel(d.x % SCROLL_UNIT, d.y % SCROLL_UNIT);
    int x = 0;
    int y = 0;
    GetViewStart(&x, &y);
    Scroll(x + units.x, y + units.y);
}

void DrawPane::OnScroll(wxMouseEvent& event) {
    int const rotation = event.GetWheelRotation();
    int const h = GetScrollPos(wxHORIZONTAL);
    int const v = GetScrollPos(wxVERTICAL);
    if (event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL) {
        Scroll(h - rotation, v);
    } else {
        Scroll(h, v - rotation);
    }
}

bool DrawPane::getDisplayedColor(wxPoint const clientPoint, Rgb& unmapped, Rgb& mapped, float& alpha,
                                 Pixel& pixel) const {
    // `pixel` is written even when the result is false; the colours and alpha are set only on
    // true.
    pixel = imagePixel(toPixel(clientPoint));
    Pixel const size = imageSize();
    Viewable const* const a = compareView->A;
    Viewable const* const b = compareView->B;
    // The same rule as in painting: columns before the split belong to A, the split column and
    // those after it to B.
    Viewable const* const viewable = a == b ? a : (pixel.x < compareView->split ? a : b);
    if (!viewable || pixel.x < 0 || pixel.y < 0 || pixel.x >= size.x || pixel.y >= size.y) {
        return false;
    }
    // Stored rows count from the bottom, display rows from the top: in an image 1080 rows high,
    // display row 0 is stored row 1079.
    Pixel const stored(pixel.x, size.y - 1 - pixel.y);
    int const channel = frame->displayedChannel;
    // No flags give the value without colour mapping, while the mapped one uses the probe's flags,
    // so that both can be shown side by side.
    unmapped = viewable->get(stored, channel, Flags<GetRegionFlags>());
    mapped = viewable->get(stored, channel, PROBE_FLAGS);
    alpha = viewable->getAlpha(stored);
    return true;
}

void DrawPane::setCursorFor(Vector2 const position, int const atZoom) {
    SharedPtr<MultiRegion> const regions = frame->regions;
    if (!regions) {
        return;
    }
    wxStockCursor cursor = wxCURSOR_ARROW;
    // While a drawing mode is on, existing regions do not affect the cursor; it only tells whether
    // a point lies on the image.
    if (regions->drawingMode != MultiRegion::DrawingMode::OFF) {
        int const x = int(position.x);
        int const y = int(position.y);
        bool const inside = x >= 0 && y >= 0 && x < regions->imageSize.x && y < regions->imageSize.y;
        cursor = inside ? wxCURSOR_CROSS : wxCURSOR_ARROW;
    } else {
        RegionState best = RegionState::NONE;
        for (SharedPtr<Abstract::ImportanceRegion> const& region : regions->regions()) {
            if (region && region->state != RegionState::DRAWING) {
                // Where regions overlap, the state with the highest numeric value wins, so the
                // order of the RegionState values is also their priority for the cursor.
                best = RegionState(std::max(int(best), int(region->getEvent(position, atZoom))));
            }
        }
        switch (best) {
        case RegionState::MOVING:
            cursor = wxCURSOR_SIZING;
            break;
        case RegionState::LEFT:
        case RegionState::RIGHT:
            cursor = wxCURSOR_SIZEWE;
            break;
        case RegionState::TOP:
        case RegionState::BOTTOM:
            cursor = wxCURSOR_SIZENS;
            break;
        case RegionState::TOP_LEFT:
        case RegionState::BOTTOM_RIGHT:
            cursor = wxCURSOR_SIZENWSE;
            break;
        case RegionState::TOP_RIGHT:
        case RegionState::BOTTOM_LEFT:
            cursor = wxCURSOR_SIZENESW;
            break;
        case RegionState::CLOSE:
            cursor = wxCURSOR_HAND;
            break;
        default:
            break;
        }
    }
    SetCursor(wxCursor(cursor));
}

void DrawPane::OnPaint(wxPaintEvent&) {
    // Made even when there is nothing to draw, because a paint handler must create a paint DC for
    // the window to count as painted. An empty client area stops here, since no bitmap of that
    // size can be made.
    wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
    wxSize const client = GetClientSize();
    if (client.GetWidth() > 0 && client.GetHeight() > 0) {
        frame->guarded([this, &dc] { render(dc); });
    }
}

void DrawPane::render(wxMemoryDC& dc) {
    auto const start = std::chrono::steady_clock::now();
    wxSize const client = GetClientSize();
    int const cw = client.GetWidth();
    int const ch = client.GetHeight();
    // The bitmap is reused between paints and replaced only when the client size changes. The
    // 24-bit depth is what the native pixel access in paintRows works on.
    if (!drawBuffer.IsOk() || drawBuffer.GetWidth() != cw || drawBuffer.GetHeight() != ch) {
        drawBuffer = wxBitmap(cw, ch, 24);
    }

    // Step 1: the image offset: centred when smaller than the client area, else at the scroll
    // position without a gap to the right or below.
    Pixel const shown = getCurrentSize();
    wxPoint const origin = CalcScrolledPosition(wxPoint(0, 0));
    // `o` is the scroll origin, `c` the client length and `s` the shown length. For 800 and 400
    // the image is centred at 200. For 800 and 1000 an origin of -50 stays, while -300 is raised
    // to -200, where the image's end meets the client's edge.
    auto const place = [](int const o, int const c, int const s) {
        return std::max(o, std::min(0, c - s)) + std::max(0, c - s) / 2;
    };
    imageOffset = Pixel(place(origin.x, cw, shown.x), place(origin.y, ch, shown.y));
    int const ox = imageOffset.x;
    int const oy = imageOffset.y;

    // Step 2: the visible region in stored coordinates (rows from the bottom).
    Pixel const size = imageSize();
    int const mul = zoomMultiplier();
    int const div = zoomDivisor();
    Viewable const* const a = compareView->A;
    Viewable const* const b = compareView->B;
    Bitmap<RgbBytes, false> samples;
    int firstColumn = 0;
    int firstRow = 0;
    int cols = 0;
    int rows = 0;
    // Until both slots are filled, or when the image is empty, `samples` stays empty and the whole
    // pane takes the background colour.
    if (a && b && size.x > 0 && size.y > 0) {
        Pixel const topLeft = imagePixel(Pixel::ZERO);
        firstColumn = std::max(0, topLeft.x);
        firstRow = std::max(0, topLeft.y);
        // The extra 2 covers columns cut off at either edge: 805 client pixels at mul 4 give 201 +
        // 2. The second term stops at the image's end in whole samples, so with div 4 a width of
        // 1003 gives at most 250 and the last 3 columns have no sample.
        cols = std::max(0, std::min((cw - std::max(0, ox)) / mul + 2, (size.x - firstColumn) / div));
        rows = std::max(0, std::min((ch - std::max(0, oy)) / mul + 2, (size.y - firstRow) / div));
        // With 1080 image rows, firstRow 100, 200 sample rows and div 2, display rows 100 to 499
        // become stored rows 580 up to, but not including, 980.
        Bucket region(Pixel(firstColumn, size.y - firstRow - rows * div),
                      Pixel(firstColumn + cols * div, size.y - firstRow));
        // With no whole sample in view, the full image is read in place of an empty region.
        if (cols * div * rows * div == 0) {
            region = Bucket(Pixel::ZERO, a->shown()->getImageSize());
        }
        // Step 3: the samples; B's from the split on while comparing.
        int const channel = frame->displayedChannel;
        int const split = compareView->split;
        // A split at or before the first visible column leaves nothing of A in view, so one
        // readout of B is enough. Otherwise both are read and B overwrites its side.
        if (a == b || split <= region.start.x) {
            samples = (a == b ? a : b)->getRegionPreview(channel, div, div, PAINT_FLAGS, region);
        } else {
            samples = a->getRegionPreview(channel, div, div, PAINT_FLAGS, region);
            Bitmap<RgbBytes, false> const right = b->getRegionPreview(channel, div, div, PAINT_FLAGS, region);
            // Turns the split into a column of `samples`: split 300, region start 100 and div 2
            // give 150 - 50 = 100.
            copyColumnsFrom(samples, right, std::max(0, split / div - region.start.x / div));
        }
    }

    // Step 4: the draw buffer: every client column's sample column once, then row by row.
    std::vector<int> const sampleColumn = sampleColumns(samples, cw, ox, zoom, div, firstColumn);
    int const rowBase = zoom < 0 ? firstRow / div : firstRow;
    // Samples are stored from the bottom up, so with 200 sample rows the first one displayed is
    // row 199. Rows outside the samples give -1 and are painted as background.
    paintRows(drawBuffer, samples, sampleColumn, [&](int const y) {
        int const displayRow = toImage(y - oy, zoom) / (zoom < 0 ? div : 1) - rowBase;
        return y >= oy && displayRow >= 0 && displayRow < samples.height() ? samples.height() - 1 - displayRow : -1;
    });

    // Step 5: the buffer, the comparison line or the regions over it.
    dc.DrawBitmap(drawBuffer, 0, 0, false);
    // While a snapshot is shown, this leaves a clipping region on the DC. The regions are drawn
    // only when nothing is compared, so they are not cut by it.
    compareView->drawSplittingLine(dc, imageOffset, div, mul);
    if (!isComparing() && frame->regions) {
        for (SharedPtr<Abstract::ImportanceRegion> const& region : frame->regions->regions()) {
            if (region) {
                region->draw(dc, imageOffset, zoom);
            }
        }
    }
    lastPaintMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    frame->setRefreshTime(lastPaintMs);
}

void DrawPane::OnLeftClick(wxMouseEvent& event) {
    event.Skip();
    frame->guarded([this, &event] {
        Pixel const position = toPixel(event.GetPosition());
        pressPosition = imagePosition(position);
        SharedPtr<MultiRegion> const regions = frame->regions;
        if (event.LeftDown()) {
            if (HasCapture()) {
                return;
            }
            // With the capture held, the release arrives here even if the pointer has left the
            // pane. The offset and zoom handed on are those of the last paint, so the hit test
            // matches the line on the screen.
            CaptureMouse();
            compareView->mouseDown(position, imageOffset, zoomDivisor(), zoomMultiplier());
            if (!isComparing() && regions) {
                regions->processMouseEvent(pressPosition, zoom, MouseEvent::PRESS);
            }
        } else if (HasCapture()) {
            ReleaseMouse();
            if (!isComparing() && regions) {
                regions->processMouseEvent(pressPosition, zoom, MouseEvent::RELEASE);
            }
            SetCursor(wxCursor(wxCURSOR_ARROW));
            compareView->mouseUp();
        }
    });
}

void DrawPane::OnRightClick(wxMouseEvent& event) {
    event.Skip();
    frame->guarded([this, &event] {
        if (event.RightDown()) {
            // The probe opens only over the image and only when no other button's action holds the
            // capture.
            if (!probe && !HasCapture() && inActiveArea(toPixel(event.GetPosition()))) {
                probe = new PixelProbe(this, ClientToScreen(event.GetPosition()));
                CaptureMouse();
            }
        } else {
            destroyProbe();
        }
    });
}

void DrawPane::destroyProbe() {
    // Callers may come here with the capture already gone, as OnCaptureLost does, and ReleaseMouse
    // must be called only while it is held.
    if (HasCapture()) {
        ReleaseMouse();
    }
    if (probe) {
        probe->Close(false);
        // Cleared so that later motion events do not reach the closed window, and the next right
        // press can open a new probe.
        probe = nullptr;
    }
}

void DrawPane::OnMouseMotion(wxMouseEvent& event) {
    frame->guarded([this, &event] {
        Pixel const position = toPixel(event.GetPosition());
        if (event.MiddleIsDown()) {
            // The distance is last minus current, so the image follows the pointer: from column
            // 200 to 190 it scrolls 10 pixels to the right.
            scrollBy(lastMousePosition - position);
        } else if (event.RightIsDown()) {
            if (!inActiveArea(position)) {
                destroyProbe();
            }
            if (probe) {
                probe->updatePosition(ClientToScreen(event.GetPosition()));
            }
        }
        SharedPtr<MultiRegion> const regions = frame->regions;
        // With one viewable in both slots there is no line to drag, and the regions get the
        // movement. Otherwise the line has it, and mouseMove also names the cursor.
        if (compareView->A == compareView->B) {
            if (regions) {
                regions->processMouseEvent(imagePosition(position), zoom, MouseEvent::MOVE);
            }
        } else {
            SetCursor(wxCursor(
                wxStockCursor(compareView->mouseMove(position, imageOffset, zoomDivisor(), zoomMultiplier()))));
        }
        // Set last, because the pan above measures from the previous position. OnFocusLost uses it
        // too, as the place where a drag ends.
        lastMousePosition = position;
    });
}

// wxWidgets expects each window that captures the mouse to handle this event.
void DrawPane::OnCaptureLost(wxMouseCaptureLostEvent&) {
    destroyProbe();
}

void DrawPane::OnMiddleDown(wxMouseEvent& event) {
    // A new pan starts from the press point, without the leftover pixels of an earlier one.
    panRemainder = Pixel::ZERO;
    lastMousePosition = toPixel(event.GetPosition());
}

void DrawPane::OnResize(wxSizeEvent& event) {
    // The scrolled window keeps its scroll bars right only when it sees the event too.
    event.Skip();
    frame->guarded([this, &event] {
        Pixel const size(event.GetSize().GetWidth(), event.GetSize().GetHeight());
        // Size events can repeat the same size; the host is told only when it differs from the
        // last one reported.
        if (size != canvasSize) {
            if (frame->callbacks) {
                frame->callbacks->onCanvasResized(size);
            }
            canvasSize = size;
        }
    });
}

void DrawPane::OnFocusLost(wxFocusEvent& event) {
    event.Skip();
    frame->guarded([this] {
        SetCursor(wxCursor(wxCURSOR_ARROW));
        if (frame->regions) {
            // The button may be released in another window once the focus is gone, so a drag under
            // way is ended here, at the last known pointer position.
            frame->regions->processMouseEvent(imagePosition(lastMousePosition), zoom, MouseEvent::RELEASE);
        }
        compareView->mouseUp();
        if (GetCapture() == this) {
            ReleaseMouse();
        }
    });
}

void DrawPane::OnGestureZoom(wxZoomGestureEvent& event) {
    frame->guarded([this, &event] {
        if (event.IsGestureStart()) {
            gestureFactor = 1.;
            magnification = float(zoom);
        }
        double const factor = event.GetZoomFactor();
        auto* const source = dynamic_cast<wxWindow*>(event.GetEventObject());
        // The event's position is relative to the window that sent it, so it goes through screen
        // coordinates to become a client point of this pane.
        wxPoint const point = source ? ScreenToClient(source->ClientToScreen(event.GetPosition())) : event.GetPosition();
        // The gesture reports its factor since the start, while magnify takes increments. Factors
        // of 1.2 and then 1.6 pass on 0.2 and 0.4, which add 0.4 and 0.8 to the fractional zoom:
        // 1.2 in all, so one level.
        magnify(float(factor - gestureFactor), point);
        gestureFactor = factor;
    });
}

} // namespace Tessra
