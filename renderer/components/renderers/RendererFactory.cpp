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
#include "renderer/settings/ids/SettingsEnums.h"

namespace Tessra {

AutoPtr<Abstract::Renderer> ComponentsFactory::getRenderer(InternalInterface* const session) {
    RenderEngineType const type = session->settings->value<SettingId::ShadingRenderEngine>();
    switch (type) {
    case RenderEngineType::Progressive:
        return makeAutoPtr<ProgressiveRenderer>(session);
    case RenderEngineType::SimplePT:
        return makeAutoPtr<PathtracingRenderer>(session);
    case RenderEngineType::LightTracer:
        return makeAutoPtr<LightTracerRenderer>(session);
    case RenderEngineType::VCM:
        return makeAutoPtr<VcmRenderer>(session);
    case RenderEngineType::VPL:
        return makeAutoPtr<VplRenderer>(session);
    case RenderEngineType::PPM:
        return makeAutoPtr<PpmRenderer>(session);
    }
    throw Exception(String(StopText::RENDER_ENGINE_TYPE));
}

} // namespace Tessra
