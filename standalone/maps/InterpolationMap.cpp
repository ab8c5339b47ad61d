#include "standalone/maps/InterpolationMap.h"

#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "standalone/parsers/MtlParserXml.h"

#include <cmath>

namespace Tessra {

namespace {

using F = XmlValidatorFlags;

} // namespace

InterpolationMap::InterpolationMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
                                   SharedPtr<UvMapper>& mapper)
    : MapBase("InterpolationMap") {
    validator.validateChildren(element, {
                                            {"uvMap", 0, 1, {}},
                                            {"child", 1, 1, {}},
                                            {"point", 2, 2147483647, {}},
                                        });
    validator.validateNode(element, F::COMPOUND);
    mChild = parser.parseMap(validator, *element.getChild("child"), mapper);
    mPoints = readInterpolationPoints(validator, element, parser, mapper);
}

bool InterpolationMap::locate(float const x, int& first, int& second, float& t) const noexcept {
    if (std::isnan(x)) {
        return false;
    }
    int const last = mPoints.size() - 1;
    second = -1;
    t = 0.f;
    if (x <= mPoints[0].position) {
        first = 0;
    } else if (x >= mPoints[last].position) {
        first = last;
    } else {
        second = upperBoundByPosition(mPoints, x);
        first = second - 1;
        t = (x - mPoints[first].position) / (mPoints[second].position - mPoints[first].position);
    }
    return true;
}

Rgb InterpolationMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    float const x = mChild.evalMono(context, cache);
    int first = 0;
    int second = -1;
    float t = 0.f;
    if (!locate(x, first, second, t)) {
        return Rgb(x);
    }
    Rgb const p = mPoints[first].value.evalColor(context, cache);
    if (second < 0) {
        return p;
    }
    Rgb const q = mPoints[second].value.evalColor(context, cache);
    return Rgb(t * q.r + (1.f - t) * p.r, t * q.g + (1.f - t) * p.g, t * q.b + (1.f - t) * p.b);
}

float InterpolationMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    float const x = mChild.evalMono(context, cache);
    int first = 0;
    int second = -1;
    float t = 0.f;
    if (!locate(x, first, second, t)) {
        return x;
    }
    float const p = mPoints[first].value.evalMono(context, cache);
    if (second < 0) {
        return p;
    }
    float const q = mPoints[second].value.evalMono(context, cache);
    return t * q + (1.f - t) * p;
}

Dir InterpolationMap::evalBump(IShadeContext const&, TextureCache*) const {
    return Dir(0.f, 0.f, 0.f);
}

} // namespace Tessra
