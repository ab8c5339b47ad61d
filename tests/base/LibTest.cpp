/*
 * Starts and stops the library and checks that the scheduler, the wx application, the repeating
 * timer, sockets and image handlers appear and vanish together. The library state belongs to the
 * whole process, so each test leaves it stopped for the next one. The headless case needs an
 * environment without a display, so one test runs the disabled one in a child process and judges
 * it by exit code and standard error.
 */
#include "base/Lib.h"
#include "base/thread/Scheduler.h"
#include "base/ui/MyTimer.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/socket.h>

using namespace Tessra;

namespace {

constexpr char HEADLESS_WARNING[] = "Warning: no display could be opened";

bool displayExpected() {
    char const* const display = std::getenv("DISPLAY");
    return display && *display;
}

// What the started library provides, whatever the display.
void expectServicesRunning() {
    EXPECT_TRUE(Lib::isStarted());
    EXPECT_NE(Scheduler::highPriorityInstance(), nullptr);
    ASSERT_NE(wxAppConsole::GetInstance(), nullptr);
    // The fatal check guards the dereferences below, but it leaves only this helper; the calling
    // test goes on.
    ASSERT_NE(myTimer, nullptr);
    EXPECT_TRUE(myTimer->IsRunning());
    EXPECT_EQ(myTimer->GetInterval(), 2000);
    EXPECT_FALSE(myTimer->IsOneShot());
    EXPECT_TRUE(wxSocketBase::IsInitialized());
    for (wxBitmapType type : {wxBITMAP_TYPE_PNG, wxBITMAP_TYPE_JPEG, wxBITMAP_TYPE_ICO, wxBITMAP_TYPE_BMP,
                              wxBITMAP_TYPE_GIF, wxBITMAP_TYPE_TIFF, wxBITMAP_TYPE_TGA}) {
        EXPECT_NE(wxImage::FindHandler(type), nullptr) << "image type " << type;
    }
}

void expectServicesStopped() {
    EXPECT_FALSE(Lib::isStarted());
    EXPECT_EQ(Scheduler::highPriorityInstance(), nullptr);
    EXPECT_EQ(myTimer, nullptr);
    EXPECT_EQ(wxAppConsole::GetInstance(), nullptr);
}

// A PNG written and read back through the registered handlers.
void expectPngRoundTrip() {
    wxImage picture(3, 2);
    picture.SetRGB(1, 1, 10, 200, 30);
    wxMemoryOutputStream output;
    ASSERT_TRUE(picture.SaveFile(output, wxBITMAP_TYPE_PNG));
    wxMemoryInputStream input(output);
    wxImage const loaded(input, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(loaded.IsOk());
    EXPECT_EQ(loaded.GetWidth(), 3);
    // PNG is lossless, so the green value must come back as exactly 200.
    EXPECT_EQ(loaded.GetGreen(1, 1), 200);
}

} // namespace

TEST(LibTest, StartUpsAreCountedAndTheLastShutdownStopsTheServices) {
    expectServicesStopped();
    EXPECT_TRUE(Lib::startup());
    expectServicesRunning();
    Scheduler* const scheduler = Scheduler::highPriorityInstance();

    // A nested start must keep the running scheduler, and the first of the two shutdowns must not
    // stop it.
    EXPECT_TRUE(Lib::startup());
    EXPECT_EQ(Scheduler::highPriorityInstance(), scheduler);
    Lib::shutdown();
    expectServicesRunning();
    EXPECT_EQ(Scheduler::highPriorityInstance(), scheduler);

    Lib::shutdown();
    expectServicesStopped();
}

TEST(LibTest, AStoppedLibraryStartsAfreshAndAnUnmatchedShutdownDoesNothing) {
    // Nothing is running here, so this shutdown has no partner. If it were counted as -1, the next
    // start would reach only 0.
    Lib::shutdown();
    expectServicesStopped();

    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(Lib::startup());
        expectServicesRunning();
        EXPECT_EQ(wxAppConsole::GetInstance()->IsGUI(), displayExpected());
        expectPngRoundTrip();
        Lib::shutdown();
        expectServicesStopped();
    }
}

// Runs only in a child process started without a display by the test below.
TEST(LibHeadlessTest, DISABLED_StartsWithoutADisplay) {
    // The second round restarts the library in the same process, which lets the parent test see
    // whether the warning is repeated.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(Lib::startup());
        expectServicesRunning();
        EXPECT_FALSE(wxAppConsole::GetInstance()->IsGUI());
        expectPngRoundTrip();
        Lib::shutdown();
        expectServicesStopped();
    }
}

TEST(LibTest, WithoutADisplayTheLibraryStartsHeadlessAndSaysSoOnce) {
    Testing::ChildResult const child =
        Testing::runTestsInChild("LibHeadlessTest.DISABLED_StartsWithoutADisplay", {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(child.exitCode, 0) << child.standardError;
    std::string::size_type const first = child.standardError.find(HEADLESS_WARNING);
    EXPECT_NE(first, std::string::npos) << child.standardError;
    // Searching on from one character past the first hit finds any second copy, so npos here means
    // exactly one warning.
    EXPECT_EQ(child.standardError.find(HEADLESS_WARNING, first + 1), std::string::npos) << child.standardError;
}
