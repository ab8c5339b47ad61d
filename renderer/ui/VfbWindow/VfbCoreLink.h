#pragma once

#include "base/common/SharedPtr.h"

#include <cstdint>

class wxWindow;

namespace Tessra {

class ICore;
class Stats;

namespace Abstract {
class ImportanceModifier;
} // namespace Abstract

// The frame-buffer window's one door to the core that owns it: the window sits below the core
// in the include layers, so what it needs of `Core` passes through these functions.
namespace VfbCoreLink {

// The host's main window, the parent of the frame-buffer window; null without one.
wxWindow* mainWindow();
// Tells the host's window-event callback about a core window: 0 created, 1 closed.
void windowEvent(wxWindow* window, std::int32_t event);
// Hands the render regions to the open render session; an empty pointer takes them back.
void setMultiregion(ICore* core, SharedPtr<Abstract::ImportanceModifier> const& regions);
// The core's statistics.
Stats* stats(ICore* core);

} // namespace VfbCoreLink
} // namespace Tessra
