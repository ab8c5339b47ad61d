#pragma once

#include "base/math/Float4.h"
#include "base/string/String.h"
#include "renderer/structs/Rgb.h"

namespace Tessra {

// The tuning of one guide image of the denoiser. Between pixels p and q a guide's distance is
// ((f_p - f_q)^2 - varianceCancellation * (Var_p + min(Var_p, Var_q))) / max(normalizationFloor * factor,
// gradient_p) * distanceScale, lane by lane. T is Rgb or Float4.
template <typename T>
struct FeatureSettings {
    // An inverse squared bandwidth.
    T distanceScale;
    // The least normaliser of the distance.
    T normalizationFloor;
    // Factor of the variance subtracted from the squared difference.
    T varianceCancellation;
    // Used in trace lines.
    String name;
    // Smooth the guide before use.
    bool prefilter = false;

    // The same tuning as four-lane vectors; every lane is copied, the fourth included.
    template <typename U>
    FeatureSettings<U> convertTo() const {
        return FeatureSettings<U>{lanes(distanceScale), lanes(normalizationFloor), lanes(varianceCancellation), name,
                                  prefilter};
    }

private:
    static Float4 lanes(Float4 const& value) noexcept { return value; }
    static Float4 lanes(Rgb const& value) noexcept { return _mm_load_ps(&value.r); }
};

} // namespace Tessra
