#pragma once

#include "base/common/Flags.h"
#include "base/common/SharedPtr.h"
#include "base/ui/EnviroConfig.h"
#include "renderer/ui/CallbackList.h"
#include "renderer/ui/VfbWindow/MyTabControl.h"
#include "renderer/ui/VfbWindow/HistoryTab.h"
#include "renderer/ui/VfbWindow/PostProcessTab.h"
#include "renderer/ui/VfbWindow/StatsTab.h"

#include <cstdint>

class wxWindow;

namespace Tessra {

class FrameBuffer;
class ICore;
class Stats;
struct PostProcessData;

namespace Abstract {
class Settings;
class VfbCallbacks;
} // namespace Abstract

// The four sidebar pages as the frame builds and drives them. Their contents are not built yet:
// each page is its titled window, and what the frame calls on it does nothing.

// "DR": the distributed-rendering slaves.
class DrTab : public MyTabControl {
public:
    DrTab(wxWindow* parent, ICore*) : MyTabControl(parent, String("DR")) {}

    void refresh(bool) {}
};

} // namespace Tessra
