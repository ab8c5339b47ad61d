#pragma once

#include "base/math/Vector2.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

struct CachedMedium;

// The distance and direction sampling of the particle tracer inside homogeneous media.
namespace ParticleTracerMedia {

// The per-channel parameters of guided sampling in a medium, made from its albedo.
struct GuidedChannels {
    // The diffusion eigenvalue kappa, nu = 1 / kappa, and the direction distribution's norm
    // nu ln((nu + 1) / (nu - 1)).
    float kappa[3] = {0.f, 0.f, 0.f};
    float nu[3] = {0.f, 0.f, 0.f};
    float norm[3] = {0.f, 0.f, 0.f};
};

// Kappa of one channel of the albedo.
float kappaOf(float albedo) noexcept;
GuidedChannels guidedChannels(WideRGB const& albedo) noexcept;

// The probabilities of choosing each channel: the weight normalised, or where the weight's sum is
// below 1e-12 the channels whose albedo is above 0.
void channelProbabilities(WideRGB const& weight, WideRGB const& albedo, float (&probabilities)[3]) noexcept;

// Picks the channel whose cumulative probability first exceeds u; u is rescaled into [0, 1)
// within that channel's share.
int pickChannel(float const (&probabilities)[3], float& u) noexcept;

// A free-flight distance for the extinction with the number u; +infinity when it is not above 0.
float freeFlight(float extinction, float u) noexcept;

// The outcome of sampling a distance along a medium segment of length `length`.
struct DistanceSample {
    // Where the path scatters, or at least `length` when it reaches the segment's end.
    float distance = 0.f;
    // What the path weight is multiplied by: the transmission over the distance travelled
    // divided by the sampling density, times the volume shaders' transmission.
    WideRGB factor;
    // The mixture density was too small to divide by: the path ends after this vertex.
    bool degenerate = false;
};

// Samples a distance in the medium for a path of the weight. `guided` gives the channels of
// guided sampling and the ray direction's cosine mu with (0, -1, 0); null samples plainly.
// `shaderTransmission` is the volume shaders' transmission over the segment.
DistanceSample sampleDistance(CachedMedium const& medium, WideRGB const& weight, float length, float u,
                              GuidedChannels const* guided, float mu, WideRGB const& shaderTransmission) noexcept;

// A scattering direction around the guide normal for a path of the weight, with its mixture
// density over the channels.
Dir sampleGuidedDirection(GuidedChannels const& channels, WideRGB const& weight, WideRGB const& albedo,
                          Dir const& guideNormal, Vector2 u, float& density) noexcept;

} // namespace ParticleTracerMedia
} // namespace Tessra
