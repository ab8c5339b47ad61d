#include "base/Lib.h"
#include "base/thread/ThreadUtils.h"
#include "renderer/api/CoreWindows.h"
#include "renderer/core/Core.h"
#include "renderer/core/LibVersion.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/ui/WindowHost.h"

#include <OpenEXR/ImfThreading.h>

#include <algorithm>
#include <utility>

namespace Tessra {

namespace {

SharedPtr<ICore::MainWindowHandleProvider> gMainWindowHandleProvider;
SharedPtr<ICore::WindowEventCallback> gWindowEventCallback;

// Start-ups by initLib not yet matched by shutdownLib; only the first starts the services and
// only the matching last shutdown stops them.
int gInitCount = 0;

// Takes a reference to the new content before the previous one is released, so that installing
// the installed callable keeps it alive.
template <typename T>
void install(SharedPtr<T>& slot, SharedPtr<T> const& value) {
    SharedPtr<T> previous(value);
    slot.swap(previous);
}

// Empties the slot before the reference it held is released.
template <typename T>
void empty(SharedPtr<T>& slot) {
    SharedPtr<T> const previous(std::move(slot));
}

} // namespace

void ICore::initLib(ApplicationId const id) {
    if (id == ApplicationId::PLUGIN) {
        return;
    }
    if (gInitCount++ != 0) {
        return;
    }
    Lib::startup();
    coreWindows().startup();
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    Imf::setGlobalThreadCount(std::max(1, Utils::getLogicalProcessorCount()));
}

void ICore::shutdownLib() {
    if (gInitCount == 0 || --gInitCount != 0) {
        return;
    }
    // Not the mirror of initLib: the windows go first.
    coreWindows().shutdown();
    Imf::setGlobalThreadCount(0);
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
    empty(gWindowEventCallback);
    empty(gMainWindowHandleProvider);
    Lib::shutdown();
}

ICore* ICore::createInstance(String const& name) {
    return new Core(name);
}

void ICore::destroyInstance(ICore* const core) {
    delete core;
}

String ICore::getLibVersion() {
    return coreLibVersion();
}

bool ICore::isPluginVersion() {
    return false;
}

void ICore::setMainWindowHandleProvider(SharedPtr<MainWindowHandleProvider> const& provider) {
    install(gMainWindowHandleProvider, provider);
}

void ICore::setWindowEventCallback(SharedPtr<WindowEventCallback> const& callback) {
    install(gWindowEventCallback, callback);
}

void WindowHost::notify(wxWindow* const window, WindowEvent const event) {
    // A callback that replaces itself stays alive until it returns.
    SharedPtr<ICore::WindowEventCallback> const callback(gWindowEventCallback);
    if (callback) {
        (*callback)(Handle<wxWindow*>(window), event);
    }
}

Handle<wxWindow*> WindowHost::mainWindow() {
    SharedPtr<ICore::MainWindowHandleProvider> const provider(gMainWindowHandleProvider);
    return provider ? (*provider)() : Handle<wxWindow*>();
}

} // namespace Tessra
