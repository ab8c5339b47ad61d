#pragma once

#include "base/io/FilePath.h"
#include "renderer/ui/VfbWindow/VfbCallbacks.h"
#include "standalone/frameBuffers/FbWindow.h"

#include <functional>

class wxWindow;

namespace Tessra {

class Context;
class IWxVfb;
class String;

// The window of a windowed render run: drives the core's frame-buffer window for the render
// environment and answers what that window asks of its host (closing, re-rendering, stopping,
// post-processing, saving, the GI-algorithm menu). Every failure of an operation is shown in the
// error window and the window stays usable; no exception leaves an operation. Main thread only;
// lives for one render run.
class WxFbWindow final : public Abstract::FbWindow, public Abstract::VfbCallbacks {
public:
    // The menu ids of the GI-algorithm menu and the About item.
    static constexpr int FIRST_ALGORITHM_ID = 101;
    static constexpr int LAST_ALGORITHM_ID = 115;
    static constexpr int NO_ALGORITHM_ID = 116;
    static constexpr int ABOUT_ID = 117;
    static constexpr char const* BENCHMARK_TITLE = "Tessra 1.3 Benchmark";

    // What the window asks of the user, replaceable by tests.
    struct Environment {
        // The file to save to, chosen in the toolkit's save dialog over `parent` with the filter
        // `wildcard`; the empty path when the user cancelled.
        std::function<FilePath(wxWindow* parent, String const& wildcard)> chooseSavePath;
    };
    static Environment& environment();

    // Asks the context's core for its frame-buffer window; opens nothing yet.
    explicit WxFbWindow(Context& context);

    void refresh() override;
    void renderFinished() override;
    // Opens the core's window on the first call (with this object's menu bar) and starts the
    // render in it; the frame window goes into the context as the parent of dialogs.
    void renderStarted() override;

    void onVfbClosed() override;
    void startRender(bool interactive) override;
    void stopRender(bool cancel) override;
    void resumeFromFile(FilePath const& exrPath) override;
    void onPostProcessingChanged(PostProcessData const& data) override;
    void sendToHostVfb(int) override {}
    void saveImage(FrameBuffer const* frameBuffer, int channel) override;
    void saveAllImages() override;
    void dumpExr() override;
    wxMenuBar* createMenuBar() override;
    void onMenuCommand(int id, bool checked) override;
    void onSidebarToggled(bool) override {}
    void onTabChanged(int) override {}
    void onTextFocusGained(wxFocusEvent&) override {}
    void onTextFocusLost(wxFocusEvent&) override {}
    void onCanvasResized(Pixel) override {}
    bool isViewFixed() override { return false; }
    bool isBenchmarkMode() override;

private:
    template <typename Action>
    void guarded(Action&& action) noexcept;
    void showError(String const& text) noexcept;
    void applyAlgorithm(int id);
    // Asks whether the existing file `path` may be replaced; true for yes.
    bool confirmReplace(FilePath const& path) const;

    IWxVfb* mVfb;
    Context* mContext;
    wxWindow* mFrame = nullptr;
};

} // namespace Tessra
