#pragma once

#include "base/math/RgbBytes.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

namespace Tessra::Testing {

// Whether the test runs with a display, as the test script provides one (a virtual X server).
bool displayExpected();

// Makes a failed toolkit assertion a failure of the running test; by default the toolkit would ask
// in a modal message box, which nobody answers under a virtual display.
void failOnToolkitAsserts();

// Window tests need the display; without one they are skipped.
#define REQUIRE_WINDOWS()                                                                                              \
    do {                                                                                                               \
        if (!::Tessra::Testing::displayExpected()) {                                                                   \
            GTEST_SKIP() << "no display";                                                                              \
        }                                                                                                              \
        ::Tessra::Testing::failOnToolkitAsserts();                                                                     \
    } while (false)

// Runs the event loop until `done` holds, at most `timeoutMs`; returns done(). Tests wait for a state
// this way instead of sleeping a fixed time.
bool yieldUntil(std::function<bool()> const& done, int timeoutMs = 3000);
// Runs the event loop for `milliseconds`: only for showing that something does not happen.
void yieldFor(int milliseconds);

// A shown top-level frame at a fixed place on the screen with a panel filling it, the parent of the
// controls under test (placed by hand, as a frame would stretch a single child of its own);
// destroyed with the fixture. Without a display there is none (get() is null).
class TestFrame {
public:
    static constexpr int X = 60;
    static constexpr int Y = 60;

    explicit TestFrame(wxSize size = wxSize(480, 360));
    ~TestFrame();
    TestFrame(TestFrame const&) = delete;
    TestFrame& operator=(TestFrame const&) = delete;

    // The panel that parents the controls.
    wxWindow* get() const { return panel; }
    wxWindow* operator->() const { return panel; }
    wxFrame* topLevel() const { return frame; }
    // Waits until the frame and its children are on the screen and painted.
    void showAndSettle();

private:
    wxFrame* frame;
    wxWindow* panel;
};

// The pixels of a window's client area as the screen shows them, after a repaint.
wxBitmap captureWindow(wxWindow& window);

// Pixels of a bitmap, read once through the toolkit's native pixel access.
class PixelGrid {
public:
    explicit PixelGrid(wxBitmap const& bitmap);

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    RgbBytes at(int x, int y) const { return mPixels[std::size_t(y * mWidth + x)]; }
    // The number of pixels of `colour` in the rectangle [x0, x1) × [y0, y1).
    int count(RgbBytes colour, int x0, int y0, int x1, int y1) const;
    // The first column, from the left, whose pixels in [y0, y1) are not all `background`; -1 when
    // none.
    int firstColumnNotOf(RgbBytes background, int y0, int y1) const;

private:
    int mWidth = 0;
    int mHeight = 0;
    std::vector<RgbBytes> mPixels;
};

// Saves `bitmap` as "<suite>.<test>-<name>.png" in this test program's artifact folder,
// test-artifacts/<program> in the build tree.
void saveArtifact(wxBitmap const& bitmap, std::string const& name);

// The pointer and keyboard of the display, in the coordinates of a window.
class UiDriver {
public:
    // Moves the pointer to `point` in the client coordinates of `window`.
    void moveTo(wxWindow& window, wxPoint point);
    void moveToScreen(wxPoint point);
    void press(int button = wxMOUSE_BTN_LEFT);
    void release(int button = wxMOUSE_BTN_LEFT);
    // Press and release at `point` of `window`.
    void click(wxWindow& window, wxPoint point, int button = wxMOUSE_BTN_LEFT);
    void key(int keyCode, int modifiers = wxMOD_NONE);
    void type(char const* text);

private:
    wxUIActionSimulator simulator;
};

} // namespace Tessra::Testing

inline std::ostream& operator<<(std::ostream& out, Tessra::RgbBytes const& colour) {
    return out << "(" << int(colour.r) << ", " << int(colour.g) << ", " << int(colour.b) << ")";
}
