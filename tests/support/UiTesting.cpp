/*
 * Lets tests drive real wxWidgets windows: it shows a frame, feeds it simulated pointer and
 * keyboard input, and reads back what was painted. The test runs the event loop itself, by
 * yielding between steps, so wxTheApp must exist first. Without a display a TestFrame holds null
 * pointers, and showing it is then not allowed. A captured bitmap can go to PixelGrid for colour
 * checks or to saveArtifact as a PNG on disk.
 */
#include "tests/support/UiTesting.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/rawbmp.h>
#include <wx/utils.h>

namespace Tessra::Testing {

namespace {

// The pause between two passes of the event loop while waiting.
constexpr int POLL_MS = 2;

void yieldOnce() {
    // With true, a call from inside a running yield returns quietly instead of raising an
    // assertion.
    wxTheApp->Yield(true);
    wxMilliSleep(POLL_MS);
}

} // namespace

// A DISPLAY that is set but empty counts as no display.
bool displayExpected() {
    char const* const display = std::getenv("DISPLAY");
    return display && *display;
}

// The handler holds for the whole process. It records a non-fatal failure, so the code after the
// failed assertion still runs.
void failOnToolkitAsserts() {
    wxSetAssertHandler([](wxString const& file, int const line, wxString const& function, wxString const& condition,
                          wxString const& message) {
        ADD_FAILURE_AT(file.utf8_str(), line) << "toolkit assertion \"" << condition.utf8_string() << "\" failed in "
                                              << function.utf8_string() << ": " << message.utf8_string();
    });
}

// The condition is tested before the clock, so one that already holds succeeds without an event
// loop pass, even with a timeout of 0.
bool yieldUntil(std::function<bool()> const& done, int const timeoutMs) {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // One last look, for a condition that came true after the loop's own test.
            return done();
        }
        yieldOnce();
    }
    return true;
}

// Each pass sleeps about 2 ms, so 10 ms gives at most about five passes.
void yieldFor(int const milliseconds) {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        yieldOnce();
    }
}

// The panel is created from the frame, so the class must declare frame before panel.
TestFrame::TestFrame(wxSize const size)
    : frame(displayExpected()
                ? new wxFrame(nullptr, wxID_ANY, "test", wxPoint(X, Y), size, wxFRAME_NO_TASKBAR | wxBORDER_NONE)
                : nullptr),
      panel(frame ? new wxWindow(frame, wxID_ANY) : nullptr) {}

TestFrame::~TestFrame() {
    if (!frame) {
        return;
    }
    // The panel is the frame's child and is destroyed with it.
    frame->Destroy();
    // Destruction of a top-level window is completed by the event loop.
    yieldFor(1);
}

void TestFrame::showAndSettle() {
    // The display's one pointer stays where the previous test left it: parked outside the frame,
    // it hovers over nothing when the controls first paint.
    constexpr int POINTER_PARK_MARGIN = 40;
    wxRect const area = frame->GetRect();
    wxUIActionSimulator().MouseMove(area.GetRight() + POINTER_PARK_MARGIN, area.GetBottom() + POINTER_PARK_MARGIN);
    yieldFor(10);
    frame->Show();
    frame->Raise();
    // A frame that never appears is recorded as a failure, but the steps below still run.
    EXPECT_TRUE(yieldUntil([this] { return frame->IsShownOnScreen(); }));
    // Let the first expose events run.
    yieldFor(30);
    frame->Update();
}

wxBitmap captureWindow(wxWindow& window) {
    // Refresh only marks the window as dirty; Update paints it at once, so the copy below doesn't
    // pick up old content.
    window.Refresh();
    window.Update();
    wxTheApp->Yield(true);
    wxSize const size = window.GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    wxClientDC source(&window);
    wxMemoryDC target(bitmap);
    target.Blit(0, 0, size.x, size.y, &source, 0, 0);
    // Releases the bitmap from the drawing context before it is handed out.
    target.SelectObject(wxNullBitmap);
    return bitmap;
}

PixelGrid::PixelGrid(wxBitmap const& bitmap) : mWidth(bitmap.GetWidth()), mHeight(bitmap.GetHeight()) {
    mPixels.resize(std::size_t(mWidth * mHeight));
    wxBitmap copy = bitmap;
    wxNativePixelData data(copy);
    if (!data) {
        // The pixels keep their initial values here, though the grid has its full size.
        ADD_FAILURE() << "no native pixel access";
        return;
    }
    wxNativePixelData::Iterator row(data);
    for (int y = 0; y < mHeight; ++y) {
        wxNativePixelData::Iterator pixel = row;
        for (int x = 0; x < mWidth; ++x, ++pixel) {
            mPixels[std::size_t(y * mWidth + x)] = RgbBytes{pixel.Red(), pixel.Green(), pixel.Blue()};
        }
        // Steps from the row's start by the bitmap's own stride, since rows may be padded.
        row.OffsetY(data, 1);
    }
}

// The upper bounds are exclusive: x0 = 2 and x1 = 5 cover columns 2, 3 and 4.
int PixelGrid::count(RgbBytes const colour, int const x0, int const y0, int const x1, int const y1) const {
    int result = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            result += at(x, y) == colour;
        }
    }
    return result;
}

// Scans column by column, so the leftmost difference wins whatever its row; -1 means that the rows
// y0 to y1 - 1 hold only background.
int PixelGrid::firstColumnNotOf(RgbBytes const background, int const y0, int const y1) const {
    for (int x = 0; x < mWidth; ++x) {
        for (int y = y0; y < y1; ++y) {
            if (!(at(x, y) == background)) {
                return x;
            }
        }
    }
    return -1;
}

// Must be called while a test runs, because the file name is built from the current test's suite
// and name.
void saveArtifact(wxBitmap const& bitmap, std::string const& name) {
    std::filesystem::path const folder =
        std::filesystem::path(TESSRA_TEST_ARTIFACT_ROOT) / program_invocation_short_name;
    std::filesystem::create_directories(folder);
    ::testing::TestInfo const* const test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string const file = std::string(test->test_suite_name()) + "." + test->name() + "-" + name + ".png";
    // Encoded in memory and written by the standard library: the toolkit's file names would pass the
    // path through the locale's encoding, which a build folder's name need not fit.
    wxMemoryOutputStream png;
    bool const encoded = bitmap.ConvertToImage().SaveFile(png, wxBITMAP_TYPE_PNG);
    std::string bytes(png.GetLength(), '\0');
    png.CopyTo(bytes.data(), bytes.size());
    std::ofstream out(folder / file, std::ios::binary);
    out << bytes;
    // Closing flushes the buffer, so a late write error shows in the stream's state checked next.
    out.close();
    EXPECT_TRUE(encoded && out) << file;
}

void UiDriver::moveTo(wxWindow& window, wxPoint const point) {
    moveToScreen(window.ClientToScreen(point));
}

// Like the other input steps, yields after the simulated event so that its handlers can run before
// the test goes on.
void UiDriver::moveToScreen(wxPoint const point) {
    simulator.MouseMove(point);
    wxTheApp->Yield(true);
}

void UiDriver::press(int const button) {
    simulator.MouseDown(button);
    wxTheApp->Yield(true);
}

void UiDriver::release(int const button) {
    simulator.MouseUp(button);
    wxTheApp->Yield(true);
}

// The point is in the window's client coordinates; moveTo turns it into screen coordinates.
void UiDriver::click(wxWindow& window, wxPoint const point, int const button) {
    moveTo(window, point);
    press(button);
    release(button);
}

void UiDriver::key(int const keyCode, int const modifiers) {
    simulator.Char(keyCode, modifiers);
    wxTheApp->Yield(true);
}

void UiDriver::type(char const* const text) {
    simulator.Text(text);
    wxTheApp->Yield(true);
}

} // namespace Tessra::Testing
