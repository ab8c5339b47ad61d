/*
 * Checks the library-wide part of ICore: starting and stopping the shared services, making cores,
 * and the process-wide hooks for the main window and for window events. Start-ups nest, so each
 * initLib for a standalone application is paired with a shutdownLib, and the services stay up
 * until the last one. The hooks work without a started library and outlive a single call, which is
 * why the fixture empties them after each test. Callable turns a lambda into the Function object
 * that the hooks take, and RecordingWindows stands in for the library's windows and writes down
 * the order in which it is called.
 */
#include "base/Lib.h"
#include "base/image/ExrThreads.h"
#include "base/thread/ThreadUtils.h"
#include "renderer/api/CoreWindows.h"
#include "renderer/api/ICore.h"
#include "renderer/api/IWxVfb.h"
#include "renderer/api/LogMessage.h"
#include "renderer/core/Core.h"
#include "renderer/raytracing/embree/EmbreeDevice.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/ui/WindowHost.h"
#include "tests/support/StopLibraries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

using namespace Tessra;

namespace {

// No window exists at this address. The tests pass the pointer through the hooks and compare it,
// so nothing they reach may dereference it.
wxWindow* const SOME_WINDOW = reinterpret_cast<wxWindow*>(std::uintptr_t(0x1234));

// Callables built from lambdas, counting their calls and their live copies.
template <typename Sig, typename F>
class Callable;

// The specialization splits a signature such as void(int) into R and Args, which the override
// below needs to match the virtual operator of Function.
template <typename R, typename... Args, typename F>
class Callable<R(Args...), F> : public Function<R(Args...)> {
public:
    explicit Callable(F f) : mF(std::move(f)) {}
    // The operator is const, so the stored lambda cannot be mutable. It can still change what it
    // captured by reference, which is how the tests count calls.
    R operator()(Args... args) const override { return mF(args...); }

private:
    F mF;
};

// Sig has to be written at the call, while F is deduced from the lambda. The result is converted
// to a pointer to the base, the type the hook setters accept.
template <typename Sig, typename F>
SharedPtr<Function<Sig>> makeCallable(F f) {
    return SharedPtr<Function<Sig>>(makeSharedPtr<Callable<Sig, F>>(std::move(f)));
}

// Every test leaves the library stopped and the hooks empty.
class CoreLibTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so start-ups that a test did not undo cannot leak into the
    // next one. Emptying the hooks matters because some callables refer to locals of the finished
    // test.
    void TearDown() override {
        Testing::stopLibraries();
        ICore::setMainWindowHandleProvider(nullptr);
        ICore::setWindowEventCallback(nullptr);
    }
};

TEST(CoreLibVersionTest, VersionAndBuild) {
    EXPECT_EQ(String("1.0 DailyBuild Dec 13 2026"), ICore::getLibVersion());
    EXPECT_FALSE(ICore::isPluginVersion());
}

TEST_F(CoreLibTest, StartupStartsEveryServiceAndShutdownStopsThem) {
    ICore::initLib(ApplicationId::STANDALONE);
    EXPECT_TRUE(Lib::isStarted());
    EXPECT_GT(PropertyDescriptor::descriptorsCount(), 0);
    ASSERT_NE(nullptr, PropertyDescriptor::get(String("system.numThreads")));
    EXPECT_NE(nullptr, EmbreeDevice::get());
    // The expected count has the same floor of one thread that applies when the processor count
    // cannot be read.
    EXPECT_EQ(std::max(1, Utils::getLogicalProcessorCount()), Detail::exrThreadCount());
    // Installed while the library runs, so that the null main window at the end shows that
    // shutdownLib also drops the provider.
    ICore::setMainWindowHandleProvider(makeCallable<Handle<wxWindow*>()>([] { return Handle(SOME_WINDOW); }));
    ICore::shutdownLib();
    EXPECT_FALSE(Lib::isStarted());
    EXPECT_EQ(0, PropertyDescriptor::descriptorsCount());
    EXPECT_EQ(nullptr, EmbreeDevice::get());
    EXPECT_EQ(0, Detail::exrThreadCount());
    EXPECT_TRUE(WindowHost::mainWindow().isNull());
}

// Windows that record what the core asks of them, installed in place of the library's own for the
// life of the object.
class RecordingWindows final : public ICoreWindows {
public:
    RecordingWindows() { installCoreWindows(this); }
    // The windows object is a local of the test body, so the library's own windows are back before
    // TearDown stops the libraries.
    ~RecordingWindows() override { installCoreWindows(mLibraryWindows); }

    void startup() override { calls += "startup;"; }
    void shutdown() override { calls += "shutdown;"; }
    // The empty pointer is passed on by the core, so getWxVfb returns null and the recorded text
    // alone shows that the request arrived.
    AutoPtr<IWxVfb> makeVfb(ICore&) override {
        calls += "vfb;";
        return AutoPtr<IWxVfb>();
    }
    void showLogMessage(LogMessage const& message) override { calls += "log " + message.text() + ";"; }
    void setErrorWindowConfig(ICore::ErrorWindowConfig const& config) override { mConfig = config; }
    ICore::ErrorWindowConfig getErrorWindowConfig() const override { return mConfig; }
    void resetErrorWindowIgnoredMessageIds() override { calls += "reset;"; }
    bool showCancelWindow(SharedPtr<CancelWindowState> const&) override { return false; }
    void closeCancelWindow(SharedPtr<CancelWindowState> const&) override {}

    String calls;

private:
    // Member initializers run before the constructor body, so this reads the windows in place
    // before this object replaces them.
    ICoreWindows* const mLibraryWindows = &coreWindows();
    ICore::ErrorWindowConfig mConfig{1, 0};
};

// The core reaches its windows only through the installed ICoreWindows: they start after the base
// library and stop first, once for nested start-ups, and every core's window and error-window
// operation goes to them.
TEST_F(CoreLibTest, TheCoreReachesItsWindowsThroughTheInstalledOnes) {
    RecordingWindows windows;
    ICore::initLib(ApplicationId::STANDALONE);
    // The second start-up must not start the windows again: the expected text holds one "startup;"
    // and one "shutdown;" for two calls of each kind.
    ICore::initLib(ApplicationId::STANDALONE);
    ICore* const core = ICore::createInstance("Windows");
    EXPECT_EQ(nullptr, core->getWxVfb());
    core->showLogMessage(LogMessage(LogMessage::Type::Warning, "Low memory"));
    core->resetErrorWindowIgnoredMessageIds();
    // The 0 comes from the initial configuration of RecordingWindows. Configuration calls leave no
    // entry in the recorded text, so they are checked by value.
    EXPECT_EQ(0, core->getErrorWindowConfig().showOption);
    core->setErrorWindowConfig({1, 1});
    EXPECT_EQ(1, core->getErrorWindowConfig().showOption);
    ICore::destroyInstance(core);
    ICore::shutdownLib();
    ICore::shutdownLib();
    EXPECT_EQ(String("startup;vfb;log Low memory;reset;shutdown;"), windows.calls);
}

// For a plugin host initLib leaves the base library, the descriptors and the Embree device
// unstarted, and the shutdownLib that follows has nothing to stop.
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
    // Taken before the call, because the test needs the count to stay the same and not to have a
    // certain value.
    int const descriptors = PropertyDescriptor::descriptorsCount();
    ICore::shutdownLib();
    EXPECT_TRUE(Lib::isStarted());
    EXPECT_EQ(descriptors, PropertyDescriptor::descriptorsCount());
    PropertyDescriptor::shutdown();
    Lib::shutdown();
}

// Two start-ups need two shutdowns: after the first the services are still up, after the second
// they are gone.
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
    // Destroying a null core is allowed and does nothing.
    ICore::destroyInstance(nullptr);
    ICore::shutdownLib();
}

// Needs no initLib. Without a provider the main window is a null handle, both before one is
// installed and after it is removed.
TEST_F(CoreLibTest, MainWindowHandleComesFromTheProvider) {
    EXPECT_TRUE(WindowHost::mainWindow().isNull());
    ICore::setMainWindowHandleProvider(makeCallable<Handle<wxWindow*>()>([] { return Handle(SOME_WINDOW); }));
    EXPECT_EQ(SOME_WINDOW, WindowHost::mainWindow().get());
    ICore::setMainWindowHandleProvider(nullptr);
    EXPECT_TRUE(WindowHost::mainWindow().isNull());
}

TEST_F(CoreLibTest, WindowEventsReachTheInstalledCallback) {
    // With no callback installed, an event is dropped without harm.
    WindowHost::notify(SOME_WINDOW, WindowEvent::WINDOW_CREATED);

    int calls = 0;
    Handle<wxWindow*> seenWindow;
    // Starts with a value other than the event sent below, so the later comparison can only hold
    // if the callback wrote it.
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
    WindowHost::notify(SOME_WINDOW, WindowEvent::CONTENT_CHANGE_END);
    EXPECT_EQ(1, calls);
    EXPECT_EQ(SOME_WINDOW, seenWindow.get());
    EXPECT_EQ(WindowEvent::CONTENT_CHANGE_END, seenEvent);

    ICore::setWindowEventCallback(nullptr);
    WindowHost::notify(SOME_WINDOW, WindowEvent::WINDOW_CLOSED);
    EXPECT_EQ(1, calls);
}

// The hook holds the only lasting reference to this callable, and the callable owns the marker.
// Reading the marker after the removal therefore works only if notify keeps the callable alive
// until the call returns. The first event adds 7, and the second leaves 7 because nothing is
// installed any more.
TEST_F(CoreLibTest, CallbackThatRemovesItselfFinishesItsCall) {
    int calls = 0;
    ICore::setWindowEventCallback(makeCallable<void(Handle<wxWindow*>, WindowEvent)>(
        [&calls, marker = makeSharedPtr<int>(7)](Handle<wxWindow*>, WindowEvent) {
            ICore::setWindowEventCallback(nullptr);
            calls += *marker;
        }));
    WindowHost::notify(nullptr, WindowEvent::WINDOW_CLOSED);
    EXPECT_EQ(7, calls);
    WindowHost::notify(nullptr, WindowEvent::WINDOW_CLOSED);
    EXPECT_EQ(7, calls);
}

} // namespace
