/*
 * Builds the adaptive-sampling estimator that the settings ask for and hands its ownership to the
 * caller. The filter type picks the class; both classes get the same interval and render region.
 * The switches and the starting importance are set through the common base after construction, so
 * neither constructor can rely on them.
 */
#include "renderer/denoising/AdaptivityChoice.h"

#include "renderer/api/Settings.h"
#include "renderer/denoising/NonLocalMeans.h"
#include "renderer/denoising/UniformError.h"
#include "renderer/settingIds/SettingsEnums.h"

#include <algorithm>
#include <cstdint>

namespace Tessra {

namespace {

// The full denoiser reads every guide the frame buffer offers.
constexpr std::uint32_t ALL_GUIDES = 0xffff;

} // namespace

AutoPtr<Abstract::Adaptivity> makeAdaptivity(Abstract::Settings const& settings, Scheduler* const scheduler,
                                             RunState const& runState, Abstract::Logger* const logger) {
    DenoisingMode const mode = settings.value<SettingId::DenoiseFilterType>();
    unsigned const interval = unsigned(settings.value<SettingId::AdaptivityInterval>());
    Bucket const region = settings.getRenderRegion();
    AutoPtr<Abstract::Adaptivity> adaptivity;
    if (mode == DenoisingMode::Full) {
        adaptivity = makeAutoPtr<NonLocalMeans>(settings, scheduler, runState, logger, interval, region,
                                                Flags<NlmFeature>(ALL_GUIDES));
    } else {
        adaptivity = makeAutoPtr<UniformError>(scheduler, runState, logger, interval, region, Flags<NlmFeature>());
    }
    adaptivity->adaptivityEnabled = settings.value<SettingId::AdaptivityEnable>();
    // Any type but None switches denoising on, including those that get the uniform-error
    // estimator and no guides.
    adaptivity->denoisingEnabled = mode != DenoisingMode::None;
    // The importance starts even over the region; an inverted region has none.
    Pixel const size = region.end - region.start;
    // A region from (10, 0) to (4, 8) has size (-6, 8), which is clamped to (0, 8).
    adaptivity->importance.resize(Pixel(std::max(0, size.x), std::max(0, size.y)));
    std::fill(adaptivity->importance.data(), adaptivity->importance.data() + adaptivity->importance.pixelCount(), 1.f);
    return adaptivity;
}

} // namespace Tessra
