/*
 * Forwards the window's requests to the core class: two through its static functions, two through
 * a cast of the given ICore, which does nothing or gives null when the object is of another class.
 */
#include "renderer/ui/VfbWindow/VfbCoreLink.h"

#include "renderer/core/Core.h"

namespace Tessra::VfbCoreLink {

wxWindow* mainWindow() {
    return Core::getMainWindowHandle().get();
}

void windowEvent(wxWindow* const window, std::int32_t const event) {
    Core::onWindowEvent(Handle<wxWindow*>(window), WindowEvent(event));
}

void setMultiregion(ICore* const core, SharedPtr<Abstract::ImportanceModifier> const& regions) {
    if (auto* const owner = dynamic_cast<Core*>(core)) {
        owner->setMultiregion(regions);
    }
}

Stats* stats(ICore* const core) {
    auto* const owner = dynamic_cast<Core*>(core);
    return owner ? &owner->stats() : nullptr;
}

} // namespace Tessra::VfbCoreLink
