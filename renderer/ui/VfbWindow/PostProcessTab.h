#pragma once

#include "base/common/Array.h"
#include "base/common/Flags.h"
#include "base/common/StaticArray.h"
#include "renderer/api/PostProcessingTabControl.h"
#include "renderer/colorMapping/PostProcessData.h"
#include "renderer/ui/VfbWindow/MyTabControl.h"

class wxCommandEvent;
class wxFocusEvent;
class wxSpinDoubleEvent;

namespace Tessra {

class CustomSpinner;
class CustomTextControl;
class FrameBuffer;

namespace Abstract {
class VfbCallbacks;
} // namespace Abstract

// "Post": exposure, highlight compression, white balance, contrast and denoise amount of the live
// frame buffer. The page applies nothing itself: every change goes, as the whole record, to the
// host, which stores the values in its settings; the host pushes its record back with
// postProcessingChanged. User-interface thread only.
class PostProcessTab : public MyTabControl {
public:
    // Spinner ids; the id decides the Tab order and the field written.
    enum SpinnerId : int { EXPOSURE = 0, HIGHLIGHT_COMPRESSION, COLOR_TEMPERATURE, CONTRAST, DENOISE_AMOUNT, COUNT };

    explicit PostProcessTab(wxWindow* parent);
    ~PostProcessTab() override;

    // Shows the host's values without notifying it; `info` empty hides the "Info" section.
    void postProcessingChanged(PostProcessData const& data, String const& info,
                               Flags<PostProcessingTabControl> controls);
    // The frame's render start: the live frame buffer and the host of that start.
    void startRender(FrameBuffer* frameBuffer, Abstract::VfbCallbacks* callbacks);

    CustomSpinner* spinner(int id) const { return spinners[id]; }
    CustomTextControl* info() const { return infoText; }
    Array<wxWindow*> const& infoSection() const { return infoWindows; }
    PostProcessData const& values() const { return data; }

private:
    void OnSpin(wxSpinDoubleEvent& event);
    void OnTextFocusGet(wxFocusEvent& event);
    void OnTextFocusLost(wxFocusEvent& event);
    void OnSpinnerTab(wxCommandEvent& event);

    FrameBuffer* frameBuffer = nullptr;
    StaticArray<CustomSpinner*, COUNT> spinners{};
    Abstract::VfbCallbacks* callbacks = nullptr;
    CustomTextControl* infoText = nullptr;
    PostProcessData data;
    Array<wxWindow*> infoWindows;
};

} // namespace Tessra
