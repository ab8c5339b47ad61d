#pragma once

#include "base/common/Object.h"
#include "base/math/Vector2.h"

#include <cstdint>

namespace Tessra {

// The dimension that a random draw belongs to. A two-dimensional draw of id k occupies the
// dimensions k and k + 1. The per-vertex ids are a base plus twice the vertex depth (randomIdAt).
enum class RandomId : std::int32_t {
    Filter = 0,         // 2-D: the pixel-filter sample
    Camera = 2,         // 2-D: the camera's own sample (lens position)
    Time = 4,           // 1-D: the time within the shutter interval
    EyeBounce = 5,      // 2-D, + 2 per vertex: scattering at a camera-path vertex
    EyeVolume = 25,     // 2-D, + 2 per vertex: volume scattering at a camera-path vertex
    Other = 45,         // every other draw, and every vertex deeper than MAX_VERTEX_DEPTH
    LightChoice = 47,   // 2-D: which light starts a light path, and its emission
    LightEmission = 49, // 2-D: the second pair of a light's photon emission
    LightBounce = 51,   // 2-D, + 2 per vertex: scattering at a light-path vertex
};

// The number of dimensions that the samplers which track dimensions keep slots for.
inline constexpr int RANDOM_ID_COUNT = 72;
// The deepest vertex with ids of its own.
inline constexpr int MAX_VERTEX_DEPTH = 9;

// The id of a per-vertex draw: base + 2 * depth up to MAX_VERTEX_DEPTH, Other beyond.
constexpr RandomId randomIdAt(RandomId const base, int const depth) noexcept {
    return depth >= 0 && depth <= MAX_VERTEX_DEPTH ? RandomId(std::int32_t(base) + 2 * depth) : RandomId::Other;
}

namespace Abstract {

// The random source of one pixel or traced path. Not guarded: one thread uses it at a time.
class PixelSampler : public Polymorphic {
public:
    // Writes count numbers in [0, 1) of the dimension; a count of 0 or less writes nothing.
    virtual void getR1(RandomId id, int count, float* out) = 0;
    // Writes count pairs in [0, 1)^2 of the dimension; a count of 0 or less writes nothing.
    virtual void getR2(RandomId id, int count, Vector2* out) = 0;
    // The current sample of the pixel is complete: later draws belong to the next one.
    virtual void nextPass() = 0;
};

} // namespace Abstract
} // namespace Tessra
