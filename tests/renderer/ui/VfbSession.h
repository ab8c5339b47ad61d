#pragma once

#include "base/ui/EnviroConfig.h"
#include "renderer/renderElements/RenderElementData.h"
#include "renderer/renderElements/RenderElementFactory.h"
#include "renderer/core/Core.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/scene/Scene.h"
#include "renderer/ui/VfbWindow/DrawPane.h"
#include "renderer/ui/VfbWindow/VfbFrame.h"
#include "tests/support/MapSettings.h"
#include "tests/support/QuadScene.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/RecordingVfbHost.h"
#include "tests/support/UiTesting.h"

#include <vector>
#include <wx/dcmemory.h>

namespace Tessra::Testing {

// A core with a lit box, its frame buffer of a chosen size and render elements, an open render
// session and a recording host; start() opens the frame-buffer window through the core's WxVfb.
// The screen the window fits new images into is 2560 x 1440 and "Erase" is confirmed as the test
// says.
class VfbSession {
public:
    explicit VfbSession(Pixel const size, std::vector<char const*> const& elements = {}, int const passes = 1) {
        VfbFrame::environment().screenSize = [] { return Pixel(2560, 1440); };
        VfbFrame::environment().confirmErase = [this](wxWindow*) { return confirmErase; };
        settings.setValue<SettingId::AdaptivityEnable>(false);
        settings.setValue<SettingId::DenoiseFilterType>(DenoisingMode::None);
        settings.setValue<SettingId::ImageWidth>(size.x);
        settings.setValue<SettingId::ImageHeight>(size.y);
        settings.setValue<SettingId::ProgressivePassLimit>(passes);
        // Brute-force GI: no cache to precompute.
        settings.setProperty(SettingId::ShadingPrimarySolver, Abstract::Settings::Property::makeInt(0));
        GeometryGroup& walls = addGroup(scene);
        addClosedBox(walls);
        addInstance(walls, diffuseMaterial(Rgb(0.7f)), &walls);
        GeometryGroup& light = addGroup(scene);
        addCeilingLight(light);
        addInstance(light, diffuseMaterial(Rgb(0.f), 12.f), &light);
        Stack<SharedPtr<IRenderElement>> list;
        for (char const* const name : elements) {
            RenderElementData data;
            data.typeName = "Albedo";
            data.name = name;
            list.push(createRenderElement(data));
        }
        frameBuffer->initFb(&settings, list);
        core.beginSession(&scene, &settings, frameBuffer, &logger, ICore::AdditionalInfo());
    }

    ~VfbSession() {
        if (core.session()) {
            core.endSession();
        }
        core.destroyFb(frameBuffer);
        core.destroyScene(&scene);
    }

    VfbSession(VfbSession const&) = delete;
    VfbSession& operator=(VfbSession const&) = delete;

    // The host's render start; the window, shown and settled.
    VfbFrame& start(bool const animate = true) {
        wxFrame* const window = core.getWxVfb()->renderStarted(frameBuffer, &settings, &host, SKIN, animate);
        auto* const frame = dynamic_cast<VfbFrame*>(window);
        EXPECT_NE(frame, nullptr);
        yieldUntil([frame] { return frame->IsShownOnScreen(); });
        yieldFor(100);
        return *frame;
    }

    void render() { core.renderFrame(); }

    // The pane's client area as it paints it now.
    static wxBitmap paint(DrawPane& pane) {
        wxSize const size = pane.GetClientSize();
        wxBitmap bitmap(size.GetWidth(), size.GetHeight(), 24);
        {
            wxMemoryDC dc(bitmap);
            pane.render(dc);
        }
        return bitmap;
    }

    // Gives the pane a client size by resizing the frame around it.
    static void setPaneSize(VfbFrame& frame, wxSize const size) {
        wxSize const client = frame.GetClientSize();
        wxSize const pane = frame.pane->GetClientSize();
        frame.SetClientSize(client.GetWidth() - pane.GetWidth() + size.GetWidth(),
                            client.GetHeight() - pane.GetHeight() + size.GetHeight());
        yieldUntil([&frame, size] { return frame.pane->GetClientSize() == size; });
    }

    // The host outlives the core, whose window calls it until the window is gone.
    RecordingVfbHost host;
    Core core{"Vfb"};
    Scene& scene = *dynamic_cast<Scene*>(core.createScene());
    FrameBuffer* frameBuffer = dynamic_cast<FrameBuffer*>(core.createFb());
    MapSettings settings;
    RecordingLogger logger;
    bool confirmErase = false;
};

} // namespace Tessra::Testing
