#pragma once

#include "base/math/Float4.h"
#include "renderer/denoising/FeatureSettings.h"
#include "renderer/structs/Rgb.h"

namespace Tessra {

// The denoiser's tuning constants. The multi-scale filter works on two levels, the half-resolution
// level 1 and the full-resolution level 2; a constant that differs between them is a pair holding
// level 1's value first, read as [level - 1].
struct NlmSettings {
    // The factor of every feature's normalisation floor in the three-strength filter.
    static constexpr float featureThreshold[2] = {100.f, 1.f};

    // The built-in tunings of the three guides; each vector holds its value in all four lanes.
    struct Features {
        static FeatureSettings<Rgb> const visibleNormals;
        static FeatureSettings<Rgb> const visibleDiffuse;
        static FeatureSettings<Rgb> const hybrid;
    };

    // The three strengths of the three-strength filter, weakest first, in lanes 0 to 2.
    struct Main {
        // s_i: strength i's colour factor is 1 / (a * s_i)^2 for the level's strength scale a. The
        // fourth lane is not a strength; its factor is infinite and never read.
        static constexpr Float4 colorSensitivities{0.4f, 0.7f, 1.5f, 0.f};
        // k_i: strength i's feature factor is 1 / k_i^2.
        static constexpr Float4 featureSensitivities{1.f, 1.f, 1.f, 1.f};
    };

    // Shares of the progress range of one denoising, by step.
    struct Durations {
        // The outlier pass before the three-strength pass; level 2 only.
        static constexpr float outliers = 0.01f;
        // The three-strength pass.
        static constexpr float main[2] = {0.09f, 0.66f};
        // The two smoothing passes of the strengths' risk estimates together, half before each.
        static constexpr float sure[2] = {0.01f, 0.06f};
        // The filtering of the strength weights.
        static constexpr float bitmask[2] = {0.01f, 0.05f};
        // The second pass; level 1 runs none.
        static constexpr float secondPass[2] = {0.01f, 0.05f};
    };
};

} // namespace Tessra
