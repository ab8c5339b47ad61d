#pragma once

#include "base/common/Function.h"
#include "base/common/SharedPtr.h"
#include "base/math/Pixel.h"
#include "base/math/Vector2.h"
#include "renderer/structs/Rgb.h"

#include <wx/bitmap.h>
#include <wx/scrolwin.h>

class wxMemoryDC;
class wxZoomGestureEvent;

namespace Tessra {

class CompareView;
class PixelProbe;
class VfbFrame;
class Viewable;

// The scrollable image view of the frame-buffer window: the displayed channel of the live render,
// or of the compared saved renders, at a power-of-two zoom from 1/32 to 32, with the comparison
// line and the render regions drawn over it. Left button: regions or the comparison line; right
// button: the pixel probe; middle button and wheel: panning; pinch and the frame's keys: zoom.
// It sits in a bordered panel of the frame. User-interface thread only.
class DrawPane : public wxScrolledWindow {
public:
    static constexpr int MIN_ZOOM = -5;
    static constexpr int MAX_ZOOM = 5;
    static constexpr int SCROLL_UNIT = 5;
    // What a new image leaves free of the screen when it is fitted.
    static constexpr int FIT_MARGIN_X = 460;
    static constexpr int FIT_MARGIN_Y = 170;

    explicit DrawPane(wxWindow* parent);
    ~DrawPane() override;

    // At a render start: fits a new image size to `available` by halving (true, with the fitted
    // size), keeps the zoom for the same size, shows 1:1 when the view is fixed.
    bool startRender(Pixel available, bool viewFixed, Pixel& displayedSize);
    // One zoom step around a client point; nothing at the limits or when the host fixes the view.
    void doZoom(Pixel anchor, bool zoomIn);
    // A pinch: every 0.5 of accumulated magnification makes one zoom step around the point.
    void magnify(float magnification, wxPoint clientPoint);
    void OnScroll(wxMouseEvent& event);
    // The displayed image size at the current zoom.
    Pixel getCurrentSize() const;
    // What the probe shows at a client point: false, and nothing read, off the image.
    bool getDisplayedColor(wxPoint clientPoint, Rgb& unmapped, Rgb& mapped, float& alpha, Pixel& pixel) const;
    void render(wxMemoryDC& dc);
    void zoomChanged();
    // Whether the image pixel under the client point is inside the image.
    bool inActiveArea(Pixel clientPoint) const;
    void destroyProbe();

    // The image pixel and the image position under a client point, at the current zoom.
    Pixel imagePixel(Pixel clientPoint) const;
    Vector2 imagePosition(Pixel clientPoint) const;
    int zoomDivisor() const noexcept { return zoom <= 0 ? 1 << -zoom : 1; }
    int zoomMultiplier() const noexcept { return zoom >= 0 ? 1 << zoom : 1; }

    int zoom = 0;
    // The client position of image pixel (0, 0) at the last paint.
    Pixel imageOffset;
    PixelProbe* probe = nullptr;
    // The last paint's duration in milliseconds.
    long long lastPaintMs = 0;

private:
    Pixel imageSize() const;
    bool isComparing() const;
    void scrollBy(Pixel distance);
    void setCursorFor(Vector2 position, int zoom);

    void OnPaint(wxPaintEvent& event);
    void OnLeftClick(wxMouseEvent& event);
    void OnRightClick(wxMouseEvent& event);
    void OnMouseMotion(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnMiddleDown(wxMouseEvent& event);
    void OnResize(wxSizeEvent& event);
    void OnFocusLost(wxFocusEvent& event);
    void OnGestureZoom(wxZoomGestureEvent& event);

    wxBitmap drawBuffer;
    Pixel lastImageSize{-1, -1};
    Pixel lastMousePosition;
    VfbFrame* frame;
    SharedPtr<CompareView> compareView;
    Pixel canvasSize{-1, -1};
    float magnification = 0.f;
    // The zoom factor of the running pinch gesture.
    double gestureFactor = 1.;
    Vector2 pressPosition;
    SharedPtr<Function<void(Viewable*, Pixel)>> onViewableChanged;
    SharedPtr<Function<void(int)>> onChannelSelected;
    SharedPtr<Function<void()>> onSplitMoved;
    SharedPtr<Function<void(Pixel, bool)>> onRenderStart;
    SharedPtr<Function<void()>> onRegionsRedraw;
    SharedPtr<Function<void(Vector2, int)>> onRegionsPointer;
    Pixel panRemainder;
};

} // namespace Tessra
