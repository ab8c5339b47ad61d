#include "base/common/Exception.h"
#include "renderer/api/Settings.h"
#include "renderer/api/StopTexts.h"
#include "renderer/components/renderers/LightTracerRenderer.h"
#include "renderer/components/renderers/PathtracingRenderer.h"
#include "renderer/components/renderers/PpmRenderer.h"
#include "renderer/components/renderers/ProgressiveRenderer.h"
#include "renderer/components/renderers/VcmRenderer.h"
#include "renderer/components/renderers/VplRenderer.h"
#include "renderer/core/ComponentsFactory.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/settings/SettingsEnums.h"

namespace Tessra {

AutoPtr<Abstract::Renderer> ComponentsFactory::getRenderer(InternalInterface* const core) {
    RenderEngineType const type = core->settings->value<SettingId::ShadingRenderEngine>();
    switch (type) {
    case RenderEngineType::Progressive:
        return makeAutoPtr<ProgressiveRenderer>(core);
    case RenderEngineType::SimplePT:
        return makeAutoPtr<PathtracingRenderer>(core);
    case RenderEngineType::LightTracer:
        return makeAutoPtr<LightTracerRenderer>(core);
    case RenderEngineType::VCM:
        return makeAutoPtr<VcmRenderer>(core);
    case RenderEngineType::VPL:
        return makeAutoPtr<VplRenderer>(core);
    case RenderEngineType::PPM:
        return makeAutoPtr<PpmRenderer>(core);
    }
    throw Exception(String(StopText::RENDER_ENGINE_TYPE));
}

} // namespace Tessra
