/*
 * Looks up the child's mono value in a sorted list of stops and blends the two stops around it.
 * The constructor reads the child and the points; locate turns a value into a pair of indices and
 * a weight, and both evaluations use that span to decide which stops to evaluate. The export
 * writes the stops back with their positions.
 */
#include "standalone/maps/InterpolationMap.h"

#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/api/IResourceManager.h"
#include "renderer/exportText/ExportText.h"
#include "standalone/maps/MapWriter.h"
#include "standalone/parsers/MtlParserXml.h"

#include <cmath>

namespace Tessra {

namespace {

using F = XmlValidatorFlags;

} // namespace

InterpolationMap::InterpolationMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
                                   SharedPtr<UvMapper>& mapper)
    : MapBase("InterpolationMap", mapper) {
    // At least two points are demanded, so locate can read the first and the last stop without
    // checking for an empty array.
    validator.validateChildren(element, {
                                            {"uvMap", 0, 1, {}},
                                            {"child", 1, 1, {}},
                                            {"point", 2, 2147483647, {}},
                                        });
    validator.validateNode(element, F::COMPOUND);
    mChild = parser.parseMap(validator, *element.getChild("child"), mapper);
    mPoints = readInterpolationPoints(validator, element, parser, mapper);
}

bool InterpolationMap::locate(float const x, Span& span) const noexcept {
    // A NaN would fail both end comparisons below, and the search would then return the count, an
    // index past the last stop.
    if (std::isnan(x)) {
        return false;
    }
    int const last = mPoints.size() - 1;
    span = Span();
    if (x <= mPoints[0].position) {
        span.first = 0;
    } else if (x >= mPoints[last].position) {
        span.first = last;
    } else {
        // Here x lies strictly between the end positions, so the search finds an index from 1 to
        // last. The stop found is above x and the one before it is not, which keeps the divisor
        // above zero. With positions 0, 0.5, 0.5 and 1, x = 0.5 gives second 3, first 2 and t 0,
        // so the later of the equal stops counts; x = 0.75 gives t 0.5.
        span.second = upperBoundByPosition(mPoints, x);
        span.first = span.second - 1;
        span.t = (x - mPoints[span.first].position) / (mPoints[span.second].position - mPoints[span.first].position);
    }
    return true;
}

Rgb InterpolationMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    float const x = mChild.evalMono(context, cache);
    Span span;
    if (!locate(x, span)) {
        // An input that is not a number is handed on as it is, without evaluating a stop.
        return Rgb(x);
    }
    Rgb const p = mPoints[span.first].value.evalColor(context, cache);
    // At or beyond an end a single stop decides, so the second evaluation is saved and index -1 is
    // never used.
    if (span.second < 0) {
        return p;
    }
    Rgb const q = mPoints[span.second].value.evalColor(context, cache);
    float const t = span.t;
    return Rgb(t * q.r + (1.f - t) * p.r, t * q.g + (1.f - t) * p.g, t * q.b + (1.f - t) * p.b);
}

float InterpolationMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    float const x = mChild.evalMono(context, cache);
    Span span;
    if (!locate(x, span)) {
        return x;
    }
    float const p = mPoints[span.first].value.evalMono(context, cache);
    if (span.second < 0) {
        return p;
    }
    float const q = mPoints[span.second].value.evalMono(context, cache);
    return span.t * q + (1.f - span.t) * p;
}

Dir InterpolationMap::evalBump(IShadeContext const&, TextureCache*) const {
    return Dir(0.f, 0.f, 0.f);
}

bool InterpolationMap::writeElement(MapWriter& writer) const {
    writer.classWord(L"interpolation");
    writer.uvMap();
    writer.input(L"child", mChild, true);
    // The points in their sorted order, which the reader's stable sort keeps.
    for (int i = 0; i < mPoints.size(); ++i) {
        XmlWriterNode& point = writer.child(L"point");
        // The position goes on the same element that then receives the stop's value, as
        // readInterpolationPoints expects it.
        point.addAttribute("position", exportText(mPoints[i].position));
        writer.manager().requestColorOrMap(mPoints[i].value, false, point);
    }
    return true;
}

} // namespace Tessra
