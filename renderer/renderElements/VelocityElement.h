#pragma once

#include "base/math/Float4.h"
#include "renderer/renderElements/RenderElement.h"
#include "renderer/renderElements/RenderElementData.h"

#include <cstdint>

namespace Tessra {

// How far the hit point moves over the shutter interval, in world space or in image pixels,
// scaled and offset.
class VelocityElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "Velocity";

    VelocityElement(String const& name, RenderElementData::Velocity const& velocity);

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;

private:
    float scale;
    // The description's offset in all four lanes.
    Float4 offset;
    std::int32_t screenSpace;
};

} // namespace Tessra
