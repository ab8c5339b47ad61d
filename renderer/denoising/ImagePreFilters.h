#pragma once

#include "base/common/AutoPtr.h"
#include "renderer/cameras/ImagePreFilter.h"

namespace Tessra {

// Uniform over the pixel itself, whatever the width.
class NoImagePreFilter final : public Abstract::ImagePreFilter {
public:
    using ImagePreFilter::ImagePreFilter;
    Vector2 sample(Vector2 const& u) const override;
};

// Uniform over a square of half-width radius.
class BoxImagePreFilter final : public Abstract::ImagePreFilter {
public:
    using ImagePreFilter::ImagePreFilter;
    Vector2 sample(Vector2 const& u) const override;
};

// A triangle of half-width radius on each axis, sampled exactly by its inverse distribution.
class TentImagePreFilter final : public Abstract::ImagePreFilter {
public:
    using ImagePreFilter::ImagePreFilter;
    Vector2 sample(Vector2 const& u) const override;
};

// Radial: a fitted polynomial of the radius fraction, which never reaches the centre or the rim.
class SymmetricTentImagePreFilter final : public Abstract::ImagePreFilter {
public:
    using ImagePreFilter::ImagePreFilter;
    Vector2 sample(Vector2 const& u) const override;
};

// Radial: the kernel 1 - rho^2 over the disc of the radius, sampled exactly.
class ParabolicImagePreFilter final : public Abstract::ImagePreFilter {
public:
    using ImagePreFilter::ImagePreFilter;
    Vector2 sample(Vector2 const& u) const override;
};

// Separable Hann window by a closed-form approximation of its inverse distribution; the offsets
// reach about 1.1115 times the radius.
class HannImagePreFilter final : public Abstract::ImagePreFilter {
public:
    using ImagePreFilter::ImagePreFilter;
    Vector2 sample(Vector2 const& u) const override;
};

// Separable Blackman-Harris window by a closed-form approximation of its inverse distribution.
class BlackmanHarrisImagePreFilter final : public Abstract::ImagePreFilter {
public:
    using ImagePreFilter::ImagePreFilter;
    Vector2 sample(Vector2 const& u) const override;
};

// A new pixel pre-filter of the shape "image.prefilter.type" names (ImagePreFilterType) and the
// width "image.prefilter.width" gives; any other shape is refused with the STOP exception.
AutoPtr<Abstract::ImagePreFilter> makeImagePreFilter(Abstract::Settings const& settings);

} // namespace Tessra
