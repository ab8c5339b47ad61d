#pragma once

#include "base/common/Object.h"
#include "base/math/Pixel.h"

class wxFocusEvent;
class wxMenuBar;

namespace Tessra {

class FilePath;
class FrameBuffer;
struct PostProcessData;

namespace Abstract {

// What the frame-buffer window asks of its host. The host passes itself at every render start;
// the window keeps the callbacks of the latest render start. Every call comes on the
// user-interface thread.
class VfbCallbacks : public Polymorphic {
public:
    // The user closed the window; it hides itself afterwards.
    virtual void onVfbClosed() = 0;
    // "Render" (false) or "Start IR" (true, an interactive render).
    virtual void startRender(bool interactive) = 0;
    // "Stop" and Escape keep the result (false); "Cancel" cancels (true).
    virtual void stopRender(bool cancel) = 0;
    // Resume from the saved render's EXR file.
    virtual void resumeFromFile(FilePath const& exrPath) = 0;
    virtual void onPostProcessingChanged(PostProcessData const& data) = 0;
    virtual void sendToHostVfb(int channel) = 0;
    virtual void saveImage(FrameBuffer const* frameBuffer, int channel) = 0;
    virtual void saveAllImages() = 0;
    virtual void dumpExr() = 0;
    // Asked once, when the window is made; null for no menu bar. The window owns a returned bar.
    virtual wxMenuBar* createMenuBar() = 0;
    virtual void onMenuCommand(int id, bool checked) = 0;
    virtual void onSidebarToggled(bool shown) = 0;
    virtual void onTabChanged(int tab) = 0;
    virtual void onTextFocusGained(wxFocusEvent& event) = 0;
    virtual void onTextFocusLost(wxFocusEvent& event) = 0;
    virtual void onCanvasResized(Pixel size) = 0;
    // True: the image stays at 1:1, zoom requests are ignored and no automatic history snapshot
    // is kept.
    virtual bool isViewFixed() = 0;
    // True: the reduced window layout.
    virtual bool isBenchmarkMode() = 0;
};

} // namespace Abstract
} // namespace Tessra
