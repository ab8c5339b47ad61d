#pragma once

#include "renderer/shadingContext/CachedLights.h"
#include "renderer/directLighting/ChosenLightSamples.h"

namespace Tessra {

// Fills the per-point table of `cached` with the running sums of estimateAt(0 .. count - 1); a
// last sum below 1e-6 becomes 1e-6, so that the table always has a positive total.
template <typename EstimateAt>
void fillRunningSums(CachedLights& cached, int const count, EstimateAt const& estimateAt) {
    float running = 0.f;
    for (int i = 0; i < count; ++i) {
        running += estimateAt(i);
        cached.localCdf[i] = running;
    }
    if (count > 0 && !(cached.localCdf[count - 1] >= 1e-6f)) {
        cached.localCdf[count - 1] = 1e-6f;
    }
    cached.localCount = count;
    cached.localInvTotal = count > 0 ? 1.f / cached.localCdf[count - 1] : 0.f;
}

// The share of entry `index` of a filled per-point table.
inline float localShare(CachedLights const& cached, int const index) noexcept {
    float const low = index > 0 ? cached.localCdf[index - 1] : 0.f;
    return (cached.localCdf[index] - low) / cached.localCdf[cached.localCount - 1];
}

// Chooses among `count` (at least 1) entries with the running sums sumAt(0 .. count - 1) by
// v in [0, 1): the first entry whose running sum exceeds v times the last one (the last entry
// when none does). `rescaled` is where that point lies within the entry's interval.
template <typename SumAt>
int pickByRunningSum(int const count, float const v, SumAt const& sumAt, float& rescaled) noexcept {
    float const t = v * sumAt(count - 1);
    int low = 0;
    int high = count - 1;
    while (low < high) {
        int const middle = (low + high) / 2;
        if (sumAt(middle) > t) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    rescaled = rescaleInto(t, low > 0 ? sumAt(low - 1) : 0.f, sumAt(low));
    return low;
}

// One of `count` (at least 1) entries alike by v in [0, 1), with v's position inside its slot.
inline int pickUniformly(int const count, float const v, float& rescaled) noexcept {
    float const t = v * float(count);
    int const index = std::min(int(t), count - 1);
    rescaled = std::clamp(t - float(index), 0.f, RESCALED_RANDOM_MAX);
    return index;
}

} // namespace Tessra
