/*
 * Shows the state of distributed rendering as read-only text. A timer ticks for as long as the
 * page exists, but a tick rewrites the text only while the enclosing frame renders; callers of
 * refresh can force a rewrite at other times. Each refresh takes one DrStatus through the
 * replaceable `status` function and builds the heading and lines from it, so they belong to the
 * same moment.
 */
#include "renderer/ui/VfbWindow/DrTab.h"

#include "base/ui/CustomSpinner.h"
#include "base/ui/WxUiUtils.h"
#include "renderer/api/ICore.h"
#include "renderer/distributed/DistributedRender.h"
#include "renderer/ui/VfbWindow/VfbFrame.h"

#include <algorithm>
#include <wx/sizer.h>

namespace Tessra {

namespace {

constexpr int PAGE_MIN_WIDTH = 200;
constexpr int TEXT_BORDER = 10;

// The links of the core's master, one line each; not master: no lines, and the heading's count of
// links that are left from the last frame.
DrStatus readStatus(DistributedRender const* const dr) {
    DrStatus status;
    if (!dr) {
        return status;
    }
    Optional<Array<String>> const lines = dr->connectionStrings();
    if (!lines) {
        // A count without lines: a forced refresh then shows only the heading.
        status.slaves = dr->numConnections();
        return status;
    }
    status.master = true;
    for (String const& line : *lines) {
        status.lines.push_back(line);
    }
    // The heading counts the lines read, so the two always agree.
    status.slaves = int(status.lines.size());
    return status;
}

} // namespace

DrTab::DrTab(wxWindow* const parent, ICore* const core) : MyTabControl(parent, String("DR")), timer(this, 0) {
    SetMinSize(wxSize(PAGE_MIN_WIDTH, -1));
    DistributedRender const* const dr = core ? dynamic_cast<DistributedRender const*>(core->getDr()) : nullptr;
    // The function keeps a plain pointer, so the core's distributed renderer must outlive this
    // page. A null core, or a renderer of another type, gives the default status with 0 slaves.
    status = [dr] { return readStatus(dr); };
    auto* const sizer = new wxBoxSizer(wxVERTICAL);
    textControl = new CustomTextControl(this, wxID_ANY, String(),
                                        wxTE_MULTILINE | wxTE_READONLY | wxTE_NO_VSCROLL | wxBORDER_NONE, wxDefaultSize);
    sizer->Add(textControl, 1, wxEXPAND | wxALL, TEXT_BORDER);
    SetSizer(sizer, true);
    sizer->Fit(this);
    // The id 0 must match the one given to the timer in the initialiser list, or the ticks do not
    // reach OnTimer.
    Bind(wxEVT_TIMER, &DrTab::OnTimer, this, 0);
    timer.Start(TIMER_PERIOD_MS, wxTIMER_CONTINUOUS);
}

DrTab::~DrTab() {
    timer.Stop();
}

void DrTab::refresh(bool const force) {
    Freeze();
    DrStatus const current = status();
    // When the core is not master and nothing forces a rewrite, the text from the last refresh
    // stays.
    if (current.master || force) {
        if (current.slaves == 0) {
            textControl->SetValue("Distributed rendering not used");
        } else {
            textControl->SetValue(wxString::Format("Distributed rendering with %d slaves:\n", current.slaves));
            // Failed links with equal lines are shown once.
            std::vector<String> shown;
            for (String const& line : current.lines) {
                bool const failed = line.find(String("FAILED")) != String::nPos;
                // Only failed lines are merged; equal lines of working links each keep their row.
                // The heading still counts them all: two equal failed lines and one other give "3
                // slaves" above rows 1 and 2.
                if (failed && std::find(shown.begin(), shown.end(), line) != shown.end()) {
                    continue;
                }
                shown.push_back(line);
                // Numbered by the rows shown so far, so a skipped line leaves no gap.
                textControl->AppendText(wxString::Format("%d: %s\n", int(shown.size()), toWxString(line)));
            }
        }
    }
    Layout();
    Refresh(true);
    Thaw();
}

bool DrTab::frameRendering() const {
    wxWindow* const notebook = GetParent();
    // The frame is expected two levels up, with the notebook between. Under any other parent the
    // answer is false and the ticks change nothing.
    auto const* const frame = notebook ? dynamic_cast<VfbFrame const*>(notebook->GetParent()) : nullptr;
    return frame && frame->rendering;
}

void DrTab::onTick() {
    if (frameRendering()) {
        refresh(false);
    }
}

void DrTab::OnTimer(wxTimerEvent&) {
    try {
        // Caught here so that the exception does not travel out of the handler into wxWidgets'
        // event loop.
        onTick();
    } catch (std::exception const& error) {
        showInErrorWindow(error);
    }
}

} // namespace Tessra
