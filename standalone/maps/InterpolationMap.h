#pragma once

#include "base/common/Array.h"
#include "base/common/SharedPtr.h"
#include "renderer/shaders/UvMapper.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "standalone/maps/MapBase.h"
#include "standalone/maps/MapPoints.h"

namespace Tessra {

class MtlParserXml;
class XmlReaderNode;
class XmlValidator;

// A ramp of colour-or-map stops looked up at the mono value of one input: the two stops around the
// value are evaluated and blended linearly; outside the stops the nearest end stop holds.
class InterpolationMap : public MapBase {
public:
    using Point = InterpolationPoint;

    InterpolationMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
                     SharedPtr<UvMapper>& mapper);

    // The stops' colours blended at the input's mono value; alpha 1.
    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // The stops' mono values blended the same way; alpha 1.
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // Zero: neither the input nor the stops give a bump.
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

private:
    bool writeElement(MapWriter& writer) const override;

    // The stops around a value: `second` is the first stop above it, or -1 when it lies at or beyond
    // an end (then only `first` is used); `t` is the weight of `second`.
    struct Span {
        int first = 0;
        int second = -1;
        float t = 0.f;
    };

    // The span of x; false when x is not a number.
    bool locate(float x, Span& span) const noexcept;

    ColorOrMap mChild;
    Array<Point> mPoints;
};

} // namespace Tessra
