#include "base/Lib.h"
#include "base/net/ServicesConfig.h"
#include "base/thread/ThreadUtils.h"
#include "renderer/core/Core.h"
#include "renderer/core/LibVersion.h"
#include "renderer/core/WxAssertHandler.h"
#include "renderer/misc/shaders/imageTexture/ImageTextureCache.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/ui/ErrorWindow/ErrorWindow.h"
#include "renderer/ui/WindowHost.h"

#include <OpenEXR/ImfThreading.h>
#include <wx/debug.h>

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

// The error window's footer names the installation's help desk when its services configuration
// gives one; without an address there is no footer.
void showHelpDesk() {
    ServicesConfig const services = ServicesConfig::load();
    if (Optional<String> const& url = services.getHelpDeskUrl()) {
        ErrorWindow::setHelpDesk({*url, services.getHelpDeskLabel()});
    }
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
    wxSetAssertHandler(tessraWxAssertHandler);
    ErrorWindow::init();
    showHelpDesk();
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    Imf::setGlobalThreadCount(std::max(1, Utils::getLogicalProcessorCount()));
    ImageTextureCache::init();
}

void ICore::shutdownLib() {
    if (gInitCount == 0 || --gInitCount != 0) {
        return;
    }
    // Not the mirror of initLib: the error window and the texture cache go first, and the
    // assertion handler stays installed.
    ErrorWindow::shutdown();
    ImageTextureCache::shutdown();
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

void Core::onWindowEvent(Handle<wxWindow*> const window, WindowEvent const event) {
    // A callback that replaces itself stays alive until it returns.
    SharedPtr<WindowEventCallback> const callback(gWindowEventCallback);
    if (callback) {
        (*callback)(window, event);
    }
}

Handle<wxWindow*> Core::getMainWindowHandle() {
    SharedPtr<MainWindowHandleProvider> const provider(gMainWindowHandleProvider);
    return provider ? (*provider)() : Handle<wxWindow*>();
}

void WindowHost::notify(wxWindow* const window, WindowEvent const event) {
    Core::onWindowEvent(Handle<wxWindow*>(window), event);
}

Handle<wxWindow*> WindowHost::mainWindow() {
    return Core::getMainWindowHandle();
}

} // namespace Tessra
