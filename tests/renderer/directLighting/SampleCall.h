#pragma once

#include "renderer/directLighting/DirectLightingSolver.h"

#include <cstdint>
#include <random>

namespace Tessra::Testing {

// The inputs and output arrays of one getLightSamples call of up to 64 samples at a receiving
// point, at time 0.5.
struct SampleCall {
    // The largest float below 1: a sampler never returns 1.
    static constexpr float BELOW_ONE = 0.99999994f;

    SampleCall(Pos const& position, Dir const& normal, ShadingPtType const type) {
        context.position = position;
        context.normal = normal;
        context.pointType = type;
        context.time = 0.5f;
        context.randoms = randoms;
        context.outPositions = positions;
        context.outSamples = samples;
        context.outFlags = flags;
    }

    // Fills the first `count` random pairs with uniform draws from [0, upper).
    void draw(std::mt19937& engine, int const count, float const upper = BELOW_ONE) {
        std::uniform_real_distribution<float> uniform(0.f, upper);
        for (int i = 0; i < count; ++i) {
            float const u = uniform(engine);
            randoms[i] = Vector2(u, uniform(engine));
        }
    }

    Vector2 randoms[64];
    Pos positions[64];
    ColorPdf samples[64];
    std::uint8_t flags[64] = {};
    LightContext context;
};

} // namespace Tessra::Testing
