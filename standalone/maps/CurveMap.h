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

// A piecewise-linear transfer curve applied to each colour channel of one input. Below the first
// point the curve holds the first value, above the last point the last value.
class CurveMap : public MapBase {
public:
    using Point = CurvePoint;

    CurveMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser, SharedPtr<UvMapper>& mapper);

    // The input's colour through the curve; alpha 1.
    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // The mean of evalColor; alpha 1.
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // The input's bump, untouched by the curve.
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

    // The points, sorted by position.
    Array<Point> const& points() const noexcept { return mPoints; }

private:
    bool writeElement(MapWriter& writer) const override;

    // One channel through the curve; a channel that is not a number stays one.
    float apply(float x) const noexcept;

    ColorOrMap mChild;
    Array<Point> mPoints;
};

} // namespace Tessra
