#include "base/Lib.h"
#include "base/thread/ThreadUtils.h"
#include "renderer/api/CoreWindows.h"
#include "renderer/core/Core.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/ui/WindowHost.h"

#include <OpenEXR/ImfThreading.h>

#include <algorithm>

namespace Tessra {

namespace {

// Start-ups by initLib not yet matched by shutdownLib; only the first starts the services and
// only the matching last shutdown stops them.
int gInitCount = 0;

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
    WindowHost::setEventCallback({});
    WindowHost::setMainWindowProvider({});
    Lib::shutdown();
}

ICore* ICore::createInstance(String const& name) {
    return new Core(name);
}

void ICore::destroyInstance(ICore* const core) {
    delete core;
}

bool ICore::isPluginVersion() {
    return false;
}

void ICore::setMainWindowHandleProvider(SharedPtr<MainWindowHandleProvider> const& provider) {
    WindowHost::setMainWindowProvider(provider);
}

void ICore::setWindowEventCallback(SharedPtr<WindowEventCallback> const& callback) {
    WindowHost::setEventCallback(callback);
}

} // namespace Tessra
