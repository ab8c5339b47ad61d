#pragma once

#include "base/common/StaticArray.h"
#include "base/ui/EnviroConfig.h"
#include "renderer/ui/VfbWindow/MyTabControl.h"

#include <cstdint>
#include <functional>
#include <wx/timer.h>

class wxFlexGridSizer;

namespace Tessra {

class CustomStaticText;
class IStats;

// "Stats": phase times, scene figures, radiance-cache figures and speeds, read from the core's
// statistics. A one-second timer refreshes the page while it is shown and the frame renders; the
// frame also refreshes it at render stop and sets the rate baselines at render start. The actual
// rates are measured between two refreshes. User-interface thread only.
class StatsTab : public MyTabControl {
public:
    static constexpr int LINE_COUNT = 23;
    static constexpr int TIMER_PERIOD_MS = 1000;
    // Line ids of the value texts; 3 and 12 have no line.
    enum LineId : int {
        SCENE_PARSING = 0,
        GEOMETRY = 1,
        GI_PRECOMP = 2,
        RENDERING = 4,
        DENOISING = 5,
        TOTAL = 6,
        REMAINING = 7,
        PRIMITIVES_UNIQUE = 8,
        PRIMITIVES_INSTANCED = 9,
        GEOMETRY_GROUPS = 10,
        INSTANCES = 11,
        LIGHTS = 13,
        CACHE_RECORDS = 14,
        CACHE_SUCCESS = 15,
        PASSES = 16,
        RAYS_TOTAL = 17,
        RAYS_ACTUAL = 18,
        SAMPLES_ACTUAL = 19,
        RAYS_PER_SAMPLE = 20,
        NOISE = 21,
        REFRESH_TIME = 22,
    };

    // `stats` (not owned) outlives the page.
    StatsTab(wxWindow* parent, IStats* stats, EnviroConfig const& skin);
    ~StatsTab() override;

    // Reads the statistics and rewrites every value except the refresh time.
    void refresh();
    // The frame's render start: the rates start from the current counters and time.
    void startRender();
    // The duration of the latest image refresh, shown as "VFB refresh time:".
    void setRefreshTime(long long milliseconds) { refreshTime = milliseconds; }
    // The timer's step: nothing while the page is hidden; else the refresh time and, while the
    // frame renders, refresh().
    void onTick();

    wxString valueText(int lineId) const;

    // Milliseconds of the steady clock; replaceable by tests.
    std::function<std::int64_t()> clock;

private:
    void OnTimer(wxTimerEvent& event);
    void addLine(wxFlexGridSizer* sizer, String const& caption, int lineId);
    bool frameRendering() const;

    wxTimer timer;
    EnviroConfig skin;
    // Counters and time of the previous refresh.
    std::uint64_t lastRays = 0;
    std::uint64_t lastSamples = 0;
    std::int64_t lastTime = 0;
    StaticArray<CustomStaticText*, LINE_COUNT> valueTexts{};
    IStats* stats;
    long long refreshTime = 0;
};

} // namespace Tessra
