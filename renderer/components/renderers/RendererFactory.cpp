/*
 * Turns the render engine setting of a frame into a new renderer that the caller owns. The frame
 * is dereferenced before anything else, so it must not be null and must already have its settings.
 * Each engine is constructed from that same pointer, and an engine added to the enumeration needs
 * a case here.
 */
#include "renderer/components/renderers/RendererFactory.h"

#include "base/common/Exception.h"
#include "renderer/api/Settings.h"
#include "renderer/api/StopTexts.h"
#include "renderer/components/renderers/LightTracerRenderer.h"
#include "renderer/components/renderers/PathtracingRenderer.h"
#include "renderer/components/renderers/PpmRenderer.h"
#include "renderer/components/renderers/ProgressiveRenderer.h"
#include "renderer/components/renderers/VcmRenderer.h"
#include "renderer/components/renderers/VplRenderer.h"
#include "renderer/frame/FrameView.h"
#include "renderer/settings/ids/SettingsEnums.h"

namespace Tessra {

AutoPtr<Abstract::Renderer> makeRenderer(FrameView* const frame) {
    RenderEngineType const type = frame->settings->value<SettingId::ShadingRenderEngine>();
    switch (type) {
    case RenderEngineType::Progressive:
        return makeAutoPtr<ProgressiveRenderer>(frame);
    case RenderEngineType::SimplePT:
        return makeAutoPtr<PathtracingRenderer>(frame);
    case RenderEngineType::LightTracer:
        return makeAutoPtr<LightTracerRenderer>(frame);
    case RenderEngineType::VCM:
        return makeAutoPtr<VcmRenderer>(frame);
    case RenderEngineType::VPL:
        return makeAutoPtr<VplRenderer>(frame);
    case RenderEngineType::PPM:
        return makeAutoPtr<PpmRenderer>(frame);
    }
    // Reached when the stored value matches no case, so a bad setting stops with an exception.
    throw Exception(String(StopText::RENDER_ENGINE_TYPE));
}

} // namespace Tessra
