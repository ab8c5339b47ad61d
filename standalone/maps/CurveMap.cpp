/*
 * Sends the colour of one input through a piecewise-linear curve, channel by channel. The
 * constructor parses the input and the curve points, evalColor() runs each channel through
 * apply(), and evalMono() averages what evalColor() returns. apply() depends on the points being
 * sorted by position and on there being at least two, which the validation demands.
 */
#include "standalone/maps/CurveMap.h"

#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/exportText/ExportText.h"
#include "standalone/maps/MapWriter.h"
#include "standalone/parsers/MtlParserXml.h"

#include <cmath>

namespace Tessra {

namespace {

using F = XmlValidatorFlags;

} // namespace

CurveMap::CurveMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
                   SharedPtr<UvMapper>& mapper)
    : MapBase("CurveMap", mapper) {
    validator.validateChildren(element, {
                                            {"uvMap", 0, 1, {}},
                                            {"child", 1, 1, {}},
                                            {"point", 2, 2147483647, F::LEAF | F::FLOAT},
                                        });
    validator.validateNode(element, F::COMPOUND);
    mChild = parser.parseMap(validator, *element.getChild("child"), mapper);
    mPoints = readCurvePoints(validator, element);
}

float CurveMap::apply(float const x) const noexcept {
    // NaN has to leave here: it fails both range tests below and would enter the search with no
    // segment that holds it.
    if (std::isnan(x)) {
        return x;
    }
    Point const& first = mPoints[0];
    Point const& last = mPoints[mPoints.size() - 1];
    if (x <= first.position) {
        return first.value;
    }
    if (x >= last.position) {
        return last.value;
    }
    // x now lies strictly between the first and last positions, so there is a point on either
    // side. With points (0, 0), (1, 0.5) and (3, 1), x = 2 gives upper = 2, t = 0.5 and the value
    // 0.75.
    int const upper = upperBoundByPosition(mPoints, x);
    Point const& p = mPoints[upper - 1];
    Point const& q = mPoints[upper];
    float const t = (x - p.position) / (q.position - p.position);
    return (1.f - t) * p.value + t * q.value;
}

Rgb CurveMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    Rgb const input = mChild.evalColor(context, cache);
    return Rgb(apply(input.r), apply(input.g), apply(input.b));
}

// The average is taken after the curve, which matters when the curve bends. If it maps 0 to 0 and
// both 0.5 and 1 to 1, the input (1, 0, 0.5) gives about 0.67, while the curve at the input's mean
// of 0.5 would give 1.
float CurveMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    Rgb const color = evalColor(context, cache, alpha);
    return ColorOrMap::MONO_WEIGHT * color.r + ColorOrMap::MONO_WEIGHT * color.g + ColorOrMap::MONO_WEIGHT * color.b;
}

Dir CurveMap::evalBump(IShadeContext const& context, TextureCache* const cache) const {
    return mChild.evalBump(context, cache);
}

bool CurveMap::writeElement(MapWriter& writer) const {
    writer.classWord(L"curve");
    writer.uvMap();
    writer.input(L"child", mChild, false);
    // The points in their sorted order, which the reader's stable sort keeps.
    for (int i = 0; i < mPoints.size(); ++i) {
        XmlWriterNode& point = writer.child(L"point");
        point.setValue(exportText(mPoints[i].value));
        point.addAttribute("position", exportText(mPoints[i].position));
    }
    return true;
}

} // namespace Tessra
