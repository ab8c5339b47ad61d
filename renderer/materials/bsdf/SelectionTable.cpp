/*
 * Turns the strengths of a hit's components and lobes into a table of running sums and picks an
 * entry in proportion to its weight. A builder sets the entry count, fills the weights and then
 * calls accumulate, which total and choose depend on. Scattering and delta lobes go into separate
 * tables, and a lobe of the other kind keeps its slot with weight 0, so entry FIRST_LOBE + l means
 * lobe l in both.
 */
#include "renderer/materials/bsdf/SelectionTable.h"

#include "renderer/scene/materialModel/BsdfMath.h"

#include <cmath>

namespace Tessra {

SelectionTable SelectionTable::forScatter(BsdfContext const& ctx) noexcept {
    SelectionTable table;
    table.mCount = FIRST_LOBE + ctx.lobeCount;
    table.mWeights[DIFFUSE] = BsdfMath::mean(ctx.diffuse);
    table.mWeights[TRANSLUCENCY] = BsdfMath::mean(ctx.translucency);
    for (int l = 0; l < ctx.lobeCount; ++l) {
        BsdfLobeBase const& lobe = ctx.lobe(l);
        float const m = BsdfMath::mean(lobe.weight);
        // The minimum of 0.2 makes a weak lobe be picked more often than its mean alone would.
        // With diffuse 0.5, no translucency and one lobe of mean 0.05, the weights are 0.5, 0, 0.2
        // and the sums 0.5, 0.5, 0.7.
        table.mWeights[FIRST_LOBE + l] = lobe.isDelta() || m <= 1e-9f ? 0.f : std::fmax(0.2f, m);
    }
    table.accumulate();
    return table;
}

SelectionTable SelectionTable::forDelta(BsdfContext const& ctx) noexcept {
    SelectionTable table;
    table.mCount = FIRST_LOBE + ctx.lobeCount;
    table.mWeights[DIFFUSE] = 0.f;
    table.mWeights[TRANSLUCENCY] = 0.f;
    for (int l = 0; l < ctx.lobeCount; ++l) {
        BsdfLobeBase const& lobe = ctx.lobe(l);
        table.mWeights[FIRST_LOBE + l] = lobe.isDelta() ? BsdfMath::mean(lobe.weight) : 0.f;
    }
    table.accumulate();
    return table;
}

void SelectionTable::accumulate() noexcept {
    float sum = 0.f;
    for (int i = 0; i < mCount; ++i) {
        sum += mWeights[i];
        mCumulative[i] = sum;
    }
}

int SelectionTable::choose(float const u, float& reused) const noexcept {
    float const x = u * total();
    // The first entry past x; rounding can leave x at the total, which selects the last entry
    // that has a step.
    int entry = -1;
    // Zero-weight entries are passed over because their step has no width to divide by.
    int lastWithStep = 0;
    for (int i = 0; i < mCount; ++i) {
        if (mWeights[i] > 0.f) {
            lastWithStep = i;
            if (entry < 0 && mCumulative[i] > x) {
                entry = i;
            }
        }
    }
    if (entry < 0) {
        entry = lastWithStep;
    }
    float const below = entry == 0 ? 0.f : mCumulative[entry - 1];
    // With sums 0.5, 0.5, 0.7 and u = 0.8, x is 0.56, which selects entry 2 and leaves 0.06 / 0.2
    // = 0.3. The cap keeps a rounded result below 1.
    reused = std::fmin(0.99999988f, (x - below) / (mCumulative[entry] - below));
    return entry;
}

} // namespace Tessra
