#pragma once

#include "base/common/Object.h"
#include "base/math/Vector2.h"

namespace Tessra {

namespace Abstract {

class Settings;

// Places camera samples around a pixel with the density of a reconstruction filter, so that every
// sample can be accumulated with the same weight. One object serves a whole frame; `sample` is const
// and stateless, and every render thread calls it concurrently.
class ImagePreFilter : public Noncopyable, public Polymorphic {
public:
    // Reads "image.prefilter.width"; the radius is half of it.
    explicit ImagePreFilter(Settings const* settings);

    // The offset from the pixel centre, in pixels, of the sample for the uniform pair u in [0, 1)^2.
    // Consumes exactly the given pair.
    virtual Vector2 sample(Vector2 const& u) const = 0;

    float getRadius() const noexcept { return radius; }

protected:
    // Half of the filter width, in pixels.
    float radius;
};

} // namespace Abstract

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

} // namespace Tessra
