/*
 * Turns the frame's ShadingRenderEngine setting into a concrete renderer, built over the same
 * parts the setting was read from and handed back as the abstract base.
 */
#include "renderer/renderers/RendererFactory.h"

#include "base/common/Exception.h"
#include "renderer/api/Settings.h"
#include "renderer/api/StopTexts.h"
#include "renderer/renderers/LightTracerRenderer.h"
#include "renderer/renderers/PathtracingRenderer.h"
#include "renderer/renderers/PpmRenderer.h"
#include "renderer/renderers/ProgressiveRenderer.h"
#include "renderer/renderers/VcmRenderer.h"
#include "renderer/renderers/VplRenderer.h"
#include "renderer/settingIds/SettingsEnums.h"

namespace Tessra {

AutoPtr<Abstract::Renderer> makeRenderer(EngineParts const& parts) {
    switch (parts.solver.settings->value<SettingId::ShadingRenderEngine>()) {
    case RenderEngineType::Progressive:
        return makeAutoPtr<ProgressiveRenderer>(parts);
    case RenderEngineType::SimplePT:
        return makeAutoPtr<PathtracingRenderer>(parts);
    case RenderEngineType::LightTracer:
        return makeAutoPtr<LightTracerRenderer>(parts);
    case RenderEngineType::VCM:
        return makeAutoPtr<VcmRenderer>(parts);
    case RenderEngineType::VPL:
        return makeAutoPtr<VplRenderer>(parts);
    case RenderEngineType::PPM:
        return makeAutoPtr<PpmRenderer>(parts);
    }
    // Each case returns and the switch has no default, so a value outside the listed ones ends up
    // here: the caller gets an exception, not a null pointer.
    throw Exception(String(StopText::RENDER_ENGINE_TYPE));
}

} // namespace Tessra
