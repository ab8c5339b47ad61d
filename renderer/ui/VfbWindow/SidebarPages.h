#pragma once

#include "base/common/Flags.h"
#include "base/common/SharedPtr.h"
#include "base/ui/EnviroConfig.h"
#include "renderer/ui/CallbackList.h"
#include "renderer/ui/VfbWindow/MyTabControl.h"
#include "renderer/ui/VfbWindow/PostProcessTab.h"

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

// "Stats": the render's statistics, with per-second rates measured between refreshes.
class StatsTab : public MyTabControl {
public:
    StatsTab(wxWindow* parent, ICore*, EnviroConfig const&) : MyTabControl(parent, String("Stats")) {}

    void refresh() {}
    void setRefreshTime(long long) {}

    // The ray count, sample count and time of the previous refresh.
    std::uint64_t lastRays = 0;
    std::uint64_t lastSamples = 0;
    std::int64_t lastTime = 0;
};

// "History": saved renders.
class HistoryTab : public MyTabControl {
public:
    HistoryTab(wxWindow* parent, EnviroConfig const&, Abstract::VfbCallbacks* const*, Stats*)
        : MyTabControl(parent, String("History")) {}

    void startRender(Abstract::Settings*) {}
    void automaticAdd(FrameBuffer*) {}
    // Scrolls the thumbnails by a wheel rotation.
    void scrollThumbnails(int) {}

    // Told of every thumbnail window the page makes.
    CallbackList<void(wxWindow*)> thumbnailCreated;
};

// "DR": the distributed-rendering slaves.
class DrTab : public MyTabControl {
public:
    DrTab(wxWindow* parent, ICore*) : MyTabControl(parent, String("DR")) {}

    void refresh(bool) {}
};

} // namespace Tessra
