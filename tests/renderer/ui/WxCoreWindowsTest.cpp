/*
 * Checks how the renderer's windows attach to wxWidgets: what is in place at load, what initLib
 * adds and what shutdownLib takes away again. Real assertions are raised with wxFAIL_MSG and pass
 * through the installed handler. Where the report lands depends on the display, so the tests look
 * for the error window first and otherwise fall back to standard error or skip.
 */
#include "renderer/ui/WxCoreWindows.h"

#include "base/Lib.h"
#include "base/ui/CustomTextButton.h"
#include "renderer/api/CoreWindows.h"
#include "renderer/api/ICore.h"
#include "renderer/ui/ErrorWindow/ErrorWindow.h"
#include "renderer/ui/VfbApp.h"
#include "renderer/ui/WxAssertHandler.h"
#include "tests/support/StopLibraries.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/timer.h>

#include <cstdlib>
#include <string>

namespace Tessra {
namespace {

// Every test leaves the library stopped.
class WxCoreWindowsTest : public ::testing::Test {
protected:
    // gtest also runs this after a failed ASSERT or a skip, so a test that ends early hands no
    // running library to the next one.
    void TearDown() override {
        Testing::stopLibraries();
    }
};

// The suite has a name of its own because gtest doesn't let TEST and TEST_F share one.
TEST(WxCoreWindowsLoadTest, TheLibraryInstallsItsWindowsAndApplicationFactoryAtLoad) {
    EXPECT_NE(nullptr, dynamic_cast<WxCoreWindows*>(&coreWindows()));
    EXPECT_EQ(&Tessra::wxCreateApp, wxApp::GetInitializerFunction());
}

TEST_F(WxCoreWindowsTest, StartupHooksTheToolkitAndShutdownLetsGo) {
    auto& windows = dynamic_cast<WxCoreWindows&>(coreWindows());
    EXPECT_EQ(nullptr, windows.textureReloadTick());
    ICore::initLib(ApplicationId::STANDALONE);
    // wxSetAssertHandler returns the handler it replaces. Setting the same one again therefore
    // reads which was installed and changes nothing.
    EXPECT_EQ(&tessraWxAssertHandler, wxSetAssertHandler(&tessraWxAssertHandler));
    ASSERT_NE(nullptr, windows.textureReloadTick());
    EXPECT_TRUE(windows.textureReloadTick()->IsRunning());
    EXPECT_FALSE(windows.textureReloadTick()->IsOneShot());
    if (dynamic_cast<wxApp*>(wxAppConsole::GetInstance())) {
        // A display was available: the toolkit made the core's application object.
        EXPECT_NE(nullptr, dynamic_cast<VfbApp*>(wxAppConsole::GetInstance()));
    }
    ::testing::internal::CaptureStderr();
    wxFAIL_MSG("checked by the core");
    std::string reported = ::testing::internal::GetCapturedStderr();
    // With a display the failed assertion is listed in the error window, else written to standard
    // error.
    if (ErrorWindow* const window = ErrorWindow::getInstance()) {
        reported = String::toNative(window->clipboardText()).cStr();
        // Position 0 means the assertion is the first message in the window's text.
        EXPECT_EQ(0u, reported.find("===== Error(-11) =====\nAn internal error occured")) << reported;
    } else {
        EXPECT_NE(std::string::npos, reported.find("Error: An internal error occured")) << reported;
    }
    EXPECT_NE(std::string::npos, reported.find("Message: checked by the core")) << reported;

    // A second start keeps the running tick.
    wxTimer* const tick = windows.textureReloadTick();
    windows.startup();
    EXPECT_EQ(tick, windows.textureReloadTick());

    ICore::shutdownLib();
    EXPECT_EQ(nullptr, ErrorWindow::getInstance());
    EXPECT_EQ(nullptr, windows.textureReloadTick());
    // shutdownLib has already removed the tick, so this is a shutdown with nothing left to stop.
    windows.shutdown();
    // The assertion handler stays installed.
    EXPECT_EQ(&tessraWxAssertHandler, wxSetAssertHandler(&tessraWxAssertHandler));
}

// The error window's footer names the help desk of the installation's services configuration.
TEST_F(WxCoreWindowsTest, TheErrorWindowNamesTheConfiguredHelpDesk) {
    ::setenv("TESSRA_HELPDESK_URL", "https://help.example.org/desk", 1);
    ::setenv("TESSRA_HELPDESK_LABEL", "Desk", 1);
    // The variables exist only during this call. The window opens after they are unset, so its
    // label must come from what the start read.
    ICore::initLib(ApplicationId::STANDALONE);
    ::unsetenv("TESSRA_HELPDESK_URL");
    ::unsetenv("TESSRA_HELPDESK_LABEL");
    ::testing::internal::CaptureStderr();
    wxFAIL_MSG("opens the window");
    ::testing::internal::GetCapturedStderr();
    ErrorWindow* const window = ErrorWindow::getInstance();
    if (!window) {
        GTEST_SKIP() << "no display: messages go to standard error";
    }
    ASSERT_NE(nullptr, window->helpLink());
    EXPECT_EQ("Desk", window->helpLink()->GetLabel().utf8_string());
}

} // namespace
} // namespace Tessra
