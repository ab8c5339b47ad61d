#pragma once

#include "renderer/lights/Light.h"
#include "renderer/lights/LightContext.h"

#include <algorithm>

namespace Tessra {

// The most samples one getLightSamples call may ask for.
inline constexpr int MAX_LIGHT_SAMPLES = 64;
// The largest float below 1: a random number rescaled after a choice is clamped to it.
inline constexpr float RESCALED_RANDOM_MAX = 0.99999988f;

// One pick of a solver: the rescaled random pair handed to the light and the light's position in
// the solver's table.
struct MyLightSample {
    float u0;
    float u1;
    int lightIndex;
};

// The first of `count` running sums that is greater than `t`, or the last one when none is.
inline int firstGreater(float const* const runningSums, int const count, float const t) noexcept {
    int const found = int(std::upper_bound(runningSums, runningSums + count, t) - runningSums);
    return std::min(found, count - 1);
}

// Where `t` lies within [low, high), clamped below 1; 0 for an empty interval.
inline float rescaleInto(float const t, float const low, float const high) noexcept {
    float const width = high - low;
    return width > 0.f ? std::clamp((t - low) / width, 0.f, RESCALED_RANDOM_MAX) : 0.f;
}

// The common tail of a solver's getLightSamples: orders the picks by light, skips lights that
// exclude the context's node, asks each remaining light once for all of its picks and multiplies
// the pdf of every written sample by the light's selection probability. `lightAt(index)` gives the
// light of a table position and `probabilityAt(index)` its selection probability at this point.
// Returns the number of samples written.
template <typename LightAt, typename ProbabilityAt>
int sampleChosenLights(LightContext const& context, MyLightSample* const picks, int const count,
                       LightAt const& lightAt, ProbabilityAt const& probabilityAt) {
    std::sort(picks, picks + count,
              [](MyLightSample const& a, MyLightSample const& b) { return a.lightIndex < b.lightIndex; });
    Vector2 pairs[MAX_LIGHT_SAMPLES];
    int written = 0;
    for (int runStart = 0; runStart < count;) {
        int const index = picks[runStart].lightIndex;
        int runEnd = runStart;
        while (runEnd < count && picks[runEnd].lightIndex == index) {
            pairs[runEnd - runStart] = Vector2(picks[runEnd].u0, picks[runEnd].u1);
            ++runEnd;
        }
        Abstract::Light const* const light = lightAt(index);
        if (light->excludedList.passes(context.sourceNode)) {
            LightContext run = context;
            run.randoms = pairs;
            run.outPositions = context.outPositions + written;
            run.outSamples = context.outSamples + written;
            run.outFlags = context.outFlags + written;
            int const made = light->getSamples(run, runEnd - runStart);
            float const probability = probabilityAt(index);
            for (int i = 0; i < made; ++i) {
                run.outSamples[i].pdf *= probability;
            }
            written += made;
        }
        runStart = runEnd;
    }
    return written;
}

} // namespace Tessra
