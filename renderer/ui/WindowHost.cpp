#include "renderer/ui/WindowHost.h"

namespace Tessra {

namespace {

SharedPtr<ICore::MainWindowHandleProvider> gMainWindowHandleProvider;
SharedPtr<ICore::WindowEventCallback> gWindowEventCallback;

// Takes a reference to the new content before the previous one is released, so that installing
// the installed callable keeps it alive and a removed one is out of the slot before it goes.
template <typename T>
void install(SharedPtr<T>& slot, SharedPtr<T> const& value) {
    SharedPtr<T> previous(value);
    slot.swap(previous);
}

} // namespace

void WindowHost::setEventCallback(SharedPtr<ICore::WindowEventCallback> const& callback) {
    install(gWindowEventCallback, callback);
}

void WindowHost::setMainWindowProvider(SharedPtr<ICore::MainWindowHandleProvider> const& provider) {
    install(gMainWindowHandleProvider, provider);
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
