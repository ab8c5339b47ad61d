#pragma once

#include "base/common/Array.h"
#include "base/io/DirectionDistribution.h"
#include "base/math/Pixel.h"
#include "renderer/scene/geometry/primitives/TransformedSphere.h"
#include "renderer/scene/geometry/primitives/TransformedTriangle.h"
#include "renderer/lights/GonioSampler.h"
#include "renderer/lights/Light.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

namespace Tessra::LightTesting {

// A world triangle whose three corner normals are its face normal.
inline WorldTriangle flatTriangle(Pos const& a, Pos const& b, Pos const& c) {
    Dir const n = normalize(cross(b - a, c - a));
    return WorldTriangle{{a, b, c}, {n, n, n}};
}

inline TransformedTriangle transformed(WorldTriangle const& triangle) {
    std::int32_t const mapBase[3] = {0, 1, 2};
    return TransformedTriangle(triangle, mapBase);
}

// A moving triangle with one snapshot per world triangle.
inline TransformedAnimatedTriangle animated(std::initializer_list<WorldTriangle> snapshots) {
    std::int32_t const mapBase[3] = {0, 1, 2};
    return TransformedAnimatedTriangle(Array<WorldTriangle>(snapshots), mapBase);
}

inline TransformedSphere staticSphere(Pos const& center, float const radius) {
    return TransformedSphere(AnimatedType<Pos>(center), AnimatedType<float>(radius));
}

// An animated value with the samples given.
template <typename T>
AnimatedType<T> sampled(std::initializer_list<T> samples) {
    AnimatedType<T> value;
    value.samples() = typename AnimatedType<T>::Samples(samples);
    return value;
}

// A receiving point with its own output arrays for `count` samples: uniform random pairs from a
// fixed seed, outputs pre-filled so that untouched entries can be recognised (flags 0xff, zero pdf,
// the origin as position).
struct SampleBatch {
    explicit SampleBatch(int const count, std::uint32_t const seed = 7)
        : randoms(std::size_t(count)), positions(std::size_t(count)), samples(std::size_t(count)),
          flags(std::size_t(count), std::uint8_t(0xff)) {
        std::mt19937 engine(seed);
        std::uniform_real_distribution<float> uniform(0.f, 0.99999994f);
        for (Vector2& pair : randoms) {
            float const x = uniform(engine);
            pair = Vector2(x, uniform(engine));
        }
        context.randoms = randoms.data();
        context.outPositions = positions.data();
        context.outSamples = samples.data();
        context.outFlags = flags.data();
    }

    std::vector<Vector2> randoms;
    std::vector<Pos> positions;
    std::vector<ColorPdf> samples;
    std::vector<std::uint8_t> flags;
    LightContext context;
};

// A direction distribution given by a function, at a requested resolution, with an optional
// culling-plane normal (the zero vector: light leaves on every side).
class FunctionDistribution : public Abstract::DirectionDistribution {
public:
    FunctionDistribution(std::function<float(Dir const&)> function, Pixel const resolution,
                         Dir const& cullingNormal = Dir())
        : mFunction(std::move(function)), mResolution(resolution), mCullingNormal(cullingNormal) {}

    float value(Dir const& direction) const override { return mFunction(direction); }
    Pixel requestedResolution() const override { return mResolution; }
    float getAvgIntensity() const override { return 1.f; }
    Dir getMeanDirection() const override { return Dir(0.f, 0.f, 1.f); }
    Dir getCullingPlaneNormal() const override { return mCullingNormal; }

private:
    std::function<float(Dir const&)> mFunction;
    Pixel mResolution;
    Dir mCullingNormal;
};

// A one-sided spot around +z with a culling plane.
inline GonioSampler spotProfile() {
    FunctionDistribution const spot([](Dir const& d) { return d.z > 0.f ? 0.2f + 3.f * d.z * d.z * d.z : 0.f; },
                                    Pixel(72, 90), Dir(0.f, 0.f, 1.f));
    return GonioSampler(spot, AnimatedType<Matrix33>(Matrix33::IDENTITY), false);
}

} // namespace Tessra::LightTesting
