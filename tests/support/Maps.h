#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/scene/materialModel/Map.h"
#include "renderer/shadingContext/IShadeContext.h"

#include <atomic>
#include <functional>
#include <utility>

namespace Tessra::Testing {

// A map with fixed answers: one colour, mono value, alpha and bump everywhere. Counts its
// evaluations and keeps the context and texture cache of the last one; may be evaluated from
// several threads at once.
class FixedMap : public Abstract::Map {
public:
    FixedMap(Rgb const& color, float const mono, float const alpha, Dir const& bump = Dir(0.f, 0.f, 0.f))
        : color(color), mono(mono), alpha(alpha), bump(bump) {}
    // The colour with its red channel as the mono value.
    FixedMap(Rgb const& color, float const alpha) : FixedMap(color, color.r, alpha) {}

    Rgb evalColor(IShadeContext const& context, TextureCache* const cache, float& outAlpha) const override {
        record(context, cache);
        outAlpha = alpha;
        return color;
    }
    float evalMono(IShadeContext const& context, TextureCache* const cache, float& outAlpha) const override {
        record(context, cache);
        outAlpha = alpha;
        return mono;
    }
    Dir evalBump(IShadeContext const& context, TextureCache* const cache) const override {
        record(context, cache);
        return bump;
    }
    bool exportMap(IResourceManager&, XmlWriterNode&) const override { return false; }
    String name() const override { return "FixedMap"; }

    Rgb color;
    float mono;
    float alpha;
    Dir bump;
    mutable std::atomic<int> evaluations{0};
    mutable std::atomic<IShadeContext const*> lastContext{nullptr};
    mutable std::atomic<TextureCache*> lastCache{nullptr};

private:
    void record(IShadeContext const& context, TextureCache* const cache) const {
        ++evaluations;
        lastContext = &context;
        lastCache = cache;
    }
};

// A grey map of one value, alpha 1.
inline SharedPtr<Abstract::Map> constantMap(float const value) {
    return makeSharedPtr<FixedMap>(Rgb(value), value, 1.f);
}

// A map given by functions of the shading context, alpha 1 and no bump: the mono value is the
// scalar function; the colour repeats it in every channel unless a colour function is given.
class FunctionMap : public Abstract::Map {
public:
    using Scalar = std::function<float(IShadeContext const&)>;
    using Colour = std::function<Rgb(IShadeContext const&)>;

    explicit FunctionMap(Scalar scalar, Colour colour = nullptr)
        : mScalar(std::move(scalar)), mColour(std::move(colour)) {}

    Rgb evalColor(IShadeContext const& context, TextureCache*, float& alpha) const override {
        alpha = 1.f;
        return mColour ? mColour(context) : Rgb(mScalar(context));
    }
    float evalMono(IShadeContext const& context, TextureCache*, float& alpha) const override {
        alpha = 1.f;
        return mScalar(context);
    }
    Dir evalBump(IShadeContext const&, TextureCache*) const override { return Dir(0.f, 0.f, 0.f); }
    bool exportMap(IResourceManager&, XmlWriterNode&) const override { return false; }
    String name() const override { return "FunctionMap"; }

private:
    Scalar mScalar;
    Colour mColour;
};

// A background map whose colour is a function of the lookup direction (the ray's direction); its
// mono value is the colour's average.
inline SharedPtr<FunctionMap> directionMap(std::function<Rgb(Dir const&)> colorOf) {
    return makeSharedPtr<FunctionMap>(
        [colorOf](IShadeContext const& context) { return colorOf(context.getRay().direction).average(); },
        [colorOf](IShadeContext const& context) { return colorOf(context.getRay().direction); });
}

} // namespace Tessra::Testing
