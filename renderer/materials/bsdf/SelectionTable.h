#pragma once

#include "renderer/shadingContext/BsdfContext.h"

namespace Tessra {

// The selection weights of a hit's scattering components and lobes with their cumulative table,
// built on the stack by the queries. Entries: diffuse, translucency, then lobe 0 onwards.
class SelectionTable {
public:
    static constexpr int DIFFUSE = 0;
    static constexpr int TRANSLUCENCY = 1;
    static constexpr int FIRST_LOBE = 2;
    static constexpr int CAPACITY = FIRST_LOBE + BsdfContext::MAX_LOBES;

    // Diffuse and translucency by their mean weight; a scattering lobe by max(0.2, mean weight),
    // or 0 when its mean weight is at most 1e-9; delta lobes 0.
    static SelectionTable forScatter(BsdfContext const& ctx) noexcept;
    // Delta lobes by their mean weight; everything else 0.
    static SelectionTable forDelta(BsdfContext const& ctx) noexcept;

    float weight(int const entry) const noexcept { return mWeights[entry]; }
    // The sum of all weights; nothing can be chosen when it is not above 0.
    float total() const noexcept { return mCumulative[mCount - 1]; }

    // The entry that x in [0, 1) selects, with x rescaled into its step (below 1) for reuse.
    int choose(float x, float& reused) const noexcept;

private:
    void accumulate() noexcept;

    float mWeights[CAPACITY];
    float mCumulative[CAPACITY];
    int mCount = FIRST_LOBE;
};

} // namespace Tessra
