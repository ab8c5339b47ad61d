#pragma once

#include "base/io/FilePath.h"
#include "renderer/colorMapping/PostProcessData.h"
#include "renderer/ui/VfbWindow/VfbCallbacks.h"

#include <string>
#include <vector>
#include <wx/menu.h>

namespace Tessra::Testing {

// A frame-buffer window host that records every call as a line ("stopRender(false)") and answers
// the two layout questions and the menu-bar request as the test sets them.
class RecordingVfbHost : public Abstract::VfbCallbacks {
public:
    void onVfbClosed() override { record("onVfbClosed()"); }
    void startRender(bool interactive) override { record(std::string("startRender(") + flag(interactive) + ")"); }
    void stopRender(bool cancel) override { record(std::string("stopRender(") + flag(cancel) + ")"); }
    void resumeFromFile(FilePath const&) override { record("resumeFromFile"); }
    void onPostProcessingChanged(PostProcessData const& data) override {
        postProcessing = data;
        record("onPostProcessingChanged");
    }
    void sendToHostVfb(int channel) override { record("sendToHostVfb(" + std::to_string(channel) + ")"); }
    void saveImage(FrameBuffer const*, int channel) override { record("saveImage(" + std::to_string(channel) + ")"); }
    void saveAllImages() override { record("saveAllImages()"); }
    void dumpExr() override { record("dumpExr()"); }
    wxMenuBar* createMenuBar() override {
        record("createMenuBar()");
        return giveMenuBar ? new wxMenuBar : nullptr;
    }
    void onMenuCommand(int id, bool checked) override {
        record("onMenuCommand(" + std::to_string(id) + ", " + flag(checked) + ")");
    }
    void onSidebarToggled(bool shown) override { record(std::string("onSidebarToggled(") + flag(shown) + ")"); }
    void onTabChanged(int tab) override { record("onTabChanged(" + std::to_string(tab) + ")"); }
    void onTextFocusGained(wxFocusEvent&) override { record("onTextFocusGained"); }
    void onTextFocusLost(wxFocusEvent&) override { record("onTextFocusLost"); }
    void onCanvasResized(Pixel size) override {
        canvasSize = size;
        ++canvasResizes;
    }
    bool isViewFixed() override { return viewFixed; }
    bool isBenchmarkMode() override { return benchmarkMode; }

    // How many recorded calls equal `call`.
    int count(std::string const& call) const {
        int n = 0;
        for (std::string const& c : calls) {
            n += c == call;
        }
        return n;
    }

    std::vector<std::string> calls;
    bool viewFixed = false;
    bool benchmarkMode = false;
    bool giveMenuBar = false;
    // Canvas sizes are reported on every resize: kept apart from the calls.
    Pixel canvasSize;
    int canvasResizes = 0;
    // The record of the latest onPostProcessingChanged.
    PostProcessData postProcessing;

private:
    static char const* flag(bool value) { return value ? "true" : "false"; }
    void record(std::string call) { calls.push_back(std::move(call)); }
};

} // namespace Tessra::Testing
