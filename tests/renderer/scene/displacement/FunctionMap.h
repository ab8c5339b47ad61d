#pragma once

#include "renderer/scene/materials/maps/Map.h"

#include <functional>
#include <utility>

namespace Tessra::Testing {

// A displacement map given by a function of the shading context: the scalar is the function, the
// colour repeats it in every channel unless a colour function is given.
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
    Dir evalBump(IShadeContext const&, TextureCache*) const override { return Dir(); }
    bool exportMap(IResourceManager&, XmlWriterNode&) const override { return false; }
    String name() const override { return "FunctionMap"; }

private:
    Scalar mScalar;
    Colour mColour;
};

inline SharedPtr<Abstract::Map> constantMap(float const value) {
    return makeSharedPtr<FunctionMap>([value](IShadeContext const&) { return value; });
}

} // namespace Tessra::Testing
