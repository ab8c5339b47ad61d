#include "base/Lib.h"
#include "base/image/ExrThreads.h"
#include "base/thread/ThreadUtils.h"
#include "base/ui/CustomTextButton.h"
#include "renderer/api/ICore.h"
#include "renderer/core/Core.h"
#include "renderer/core/VfbApp.h"
#include "renderer/core/WxAssertHandler.h"
#include "renderer/raytracing/embree/EmbreeDevice.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/ui/ErrorWindow/ErrorWindow.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/debug.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace Tessra;

namespace {

wxWindow* const SOME_WINDOW = reinterpret_cast<wxWindow*>(std::uintptr_t(0x1234));

// Callables built from lambdas, counting their calls and their live copies.
template <typename Sig, typename F>
class Callable;

template <typename R, typename... Args, typename F>
class Callable<R(Args...), F> : public Function<R(Args...)> {
public:
    explicit Callable(F f) : mF(std::move(f)) {}
    R operator()(Args... args) const override { return mF(args...); }

private:
    F mF;
};

template <typename Sig, typename F>
SharedPtr<Function<Sig>> makeCallable(F f) {
    return SharedPtr<Function<Sig>>(makeSharedPtr<Callable<Sig, F>>(std::move(f)));
}

// Every test leaves the library stopped and the hooks empty.
class CoreLibTest : public ::testing::Test {
protected:
    void TearDown() override {
        while (Lib::isStarted()) {
            ICore::shutdownLib();
            if (Lib::isStarted()) {
                Lib::shutdown();
            }
        }
        ICore::setMainWindowHandleProvider(nullptr);
        ICore::setWindowEventCallback(nullptr);
    }
};

TEST(CoreLibVersionTest, VersionAndBuild) {
    EXPECT_EQ(String("1.0 DailyBuild Dec 13 2026"), ICore::getLibVersion());
    EXPECT_FALSE(ICore::isPluginVersion());
}

TEST(CoreLibVersionTest, TheCoreRegistersItsApplicationFactoryAtLoad) {
    EXPECT_EQ(&Tessra::wxCreateApp, wxApp::GetInitializerFunction());
}

TEST_F(CoreLibTest, StartupStartsEveryServiceAndShutdownStopsThem) {
    ICore::initLib(ApplicationId::STANDALONE);
    EXPECT_TRUE(Lib::isStarted());
    EXPECT_EQ(&tessraWxAssertHandler, wxSetAssertHandler(&tessraWxAssertHandler));
    EXPECT_GT(PropertyDescriptor::descriptorsCount(), 0);
    ASSERT_NE(nullptr, PropertyDescriptor::get(String("system.numThreads")));
    EXPECT_NE(nullptr, EmbreeDevice::get());
    EXPECT_EQ(std::max(1, Utils::getLogicalProcessorCount()), Detail::exrThreadCount());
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
        EXPECT_EQ(0u, reported.find("===== Error(-11) =====\nAn internal error occured")) << reported;
    } else {
        EXPECT_NE(std::string::npos, reported.find("Error: An internal error occured")) << reported;
    }
    EXPECT_NE(std::string::npos, reported.find("Message: checked by the core")) << reported;

    ICore::setMainWindowHandleProvider(makeCallable<Handle<wxWindow*>()>([] { return Handle(SOME_WINDOW); }));
    ICore::shutdownLib();
    EXPECT_FALSE(Lib::isStarted());
    EXPECT_EQ(nullptr, ErrorWindow::getInstance());
    EXPECT_EQ(0, PropertyDescriptor::descriptorsCount());
    EXPECT_EQ(nullptr, EmbreeDevice::get());
    EXPECT_EQ(0, Detail::exrThreadCount());
    EXPECT_TRUE(Core::getMainWindowHandle().isNull());
    // The assertion handler stays installed.
    EXPECT_EQ(&tessraWxAssertHandler, wxSetAssertHandler(&tessraWxAssertHandler));
}

// The error window's footer names the help desk of the installation's services configuration.
TEST_F(CoreLibTest, TheErrorWindowNamesTheConfiguredHelpDesk) {
    ::setenv("TESSRA_HELPDESK_URL", "https://help.example.org/desk", 1);
    ::setenv("TESSRA_HELPDESK_LABEL", "Desk", 1);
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

TEST_F(CoreLibTest, PluginHostStartsNothing) {
    ICore::initLib(ApplicationId::PLUGIN);
    EXPECT_FALSE(Lib::isStarted());
    EXPECT_EQ(0, PropertyDescriptor::descriptorsCount());
    EXPECT_EQ(nullptr, EmbreeDevice::get());
    ICore::shutdownLib();
    EXPECT_FALSE(Lib::isStarted());
}

TEST_F(CoreLibTest, ShutdownWithoutStartupLeavesOthersServicesAlone) {
    // The base library and the registry started by another user stay as they are.
    Lib::startup();
    PropertyDescriptor::init();
    int const descriptors = PropertyDescriptor::descriptorsCount();
    ICore::shutdownLib();
    EXPECT_TRUE(Lib::isStarted());
    EXPECT_EQ(descriptors, PropertyDescriptor::descriptorsCount());
    PropertyDescriptor::shutdown();
    Lib::shutdown();
}

TEST_F(CoreLibTest, NestedStartupsStopWithTheLastShutdown) {
    ICore::initLib(ApplicationId::STANDALONE);
    ICore::initLib(ApplicationId::STANDALONE);
    ICore::shutdownLib();
    EXPECT_TRUE(Lib::isStarted());
    EXPECT_NE(nullptr, EmbreeDevice::get());
    ICore::shutdownLib();
    EXPECT_FALSE(Lib::isStarted());
    EXPECT_EQ(nullptr, EmbreeDevice::get());
}

TEST_F(CoreLibTest, InstancesAreMadeAndDeleted) {
    ICore::initLib(ApplicationId::STANDALONE);
    ICore* const core = ICore::createInstance("A");
    ASSERT_NE(nullptr, core);
    EXPECT_NE(nullptr, dynamic_cast<Core*>(core));
    ICore::destroyInstance(core);
    ICore::destroyInstance(nullptr);
    ICore::shutdownLib();
}

TEST_F(CoreLibTest, MainWindowHandleComesFromTheProvider) {
    EXPECT_TRUE(Core::getMainWindowHandle().isNull());
    ICore::setMainWindowHandleProvider(makeCallable<Handle<wxWindow*>()>([] { return Handle(SOME_WINDOW); }));
    EXPECT_EQ(SOME_WINDOW, Core::getMainWindowHandle().get());
    ICore::setMainWindowHandleProvider(nullptr);
    EXPECT_TRUE(Core::getMainWindowHandle().isNull());
}

TEST_F(CoreLibTest, WindowEventsReachTheInstalledCallback) {
    Core::onWindowEvent(Handle(SOME_WINDOW), WindowEvent::WINDOW_CREATED);

    int calls = 0;
    Handle<wxWindow*> seenWindow;
    WindowEvent seenEvent = WindowEvent::WINDOW_CREATED;
    auto const callback = makeCallable<void(Handle<wxWindow*>, WindowEvent)>(
        [&](Handle<wxWindow*> const window, WindowEvent const event) {
            ++calls;
            seenWindow = window;
            seenEvent = event;
        });
    ICore::setWindowEventCallback(callback);
    // Installing the installed callable again keeps it.
    ICore::setWindowEventCallback(callback);
    Core::onWindowEvent(Handle(SOME_WINDOW), WindowEvent::CONTENT_CHANGE_END);
    EXPECT_EQ(1, calls);
    EXPECT_EQ(SOME_WINDOW, seenWindow.get());
    EXPECT_EQ(WindowEvent::CONTENT_CHANGE_END, seenEvent);

    ICore::setWindowEventCallback(nullptr);
    Core::onWindowEvent(Handle(SOME_WINDOW), WindowEvent::WINDOW_CLOSED);
    EXPECT_EQ(1, calls);
}

TEST_F(CoreLibTest, CallbackThatRemovesItselfFinishesItsCall) {
    int calls = 0;
    ICore::setWindowEventCallback(makeCallable<void(Handle<wxWindow*>, WindowEvent)>(
        [&calls, marker = makeSharedPtr<int>(7)](Handle<wxWindow*>, WindowEvent) {
            ICore::setWindowEventCallback(nullptr);
            calls += *marker;
        }));
    Core::onWindowEvent(Handle<wxWindow*>(), WindowEvent::WINDOW_CLOSED);
    EXPECT_EQ(7, calls);
    Core::onWindowEvent(Handle<wxWindow*>(), WindowEvent::WINDOW_CLOSED);
    EXPECT_EQ(7, calls);
}

} // namespace
