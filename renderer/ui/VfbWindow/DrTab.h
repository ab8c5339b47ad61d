#pragma once

#include "base/string/String.h"
#include "renderer/ui/VfbWindow/MyTabControl.h"

#include <functional>
#include <vector>
#include <wx/timer.h>

namespace Tessra {

class CustomTextControl;
class ICore;

// What the DR page shows: whether this core is a distributed-rendering master, how many slave
// links it has and one line per link, all from one read.
struct DrStatus {
    bool master = false;
    int slaves = 0;
    std::vector<String> lines;
};

// "DR": the links of the core's distributed-rendering master, refreshed every second while the
// frame renders and at every render start. Two failed links with the same line show once.
// User-interface thread only.
class DrTab : public MyTabControl {
public:
    static constexpr int TIMER_PERIOD_MS = 1000;

    DrTab(wxWindow* parent, ICore* core);
    ~DrTab() override;

    // Rewrites the text; without `force` only while the core is master.
    void refresh(bool force);
    // The timer's step: refresh(false) while the frame renders.
    void onTick();

    CustomTextControl* text() const { return textControl; }

    // Reads the status; replaceable by tests.
    std::function<DrStatus()> status;

private:
    void OnTimer(wxTimerEvent& event);
    bool frameRendering() const;

    CustomTextControl* textControl = nullptr;
    wxTimer timer;
};

} // namespace Tessra
