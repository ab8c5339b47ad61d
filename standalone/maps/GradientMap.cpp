/*
 * Derives a grey value from the mapped coordinates of the shaded point. The constructor reads the
 * mode, evalMono computes the coordinates and picks the formula for that mode, and evalColor
 * spreads the same number over the three channels.
 */
#include "standalone/maps/GradientMap.h"

#include "base/common/Exception.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/maps/MapWriter.h"
#include "standalone/maps/ModeChild.h"

#include <cmath>

namespace Tessra {

GradientMap::GradientMap(XmlValidator& validator, XmlReaderNode const& element, SharedPtr<UvMapper>& mapper)
    : MapBase(L"GradientMap", mapper) {
    validator.validateChildren(element, {
                                            {L"mode", 1, 1, XmlValidatorFlags::LEAF | XmlValidatorFlags::STRING},
                                            {L"uvMap", 0, 1, {}},
                                        });
    validator.validateNode(element, XmlValidatorFlags::COMPOUND);

    readModeChild(validator, element, L"mode", mMode);
}

Rgb GradientMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    // evalMono also sets alpha to 1, so it needs no assignment here.
    return Rgb(evalMono(context, cache, alpha));
}

float GradientMap::evalMono(IShadeContext const& context, TextureCache*, float& alpha) const {
    alpha = 1.f;
    Pos const uvw = mapper().computeUvw(context);
    switch (mMode) {
    case Mode::U:
        return uvw.x;
    case Mode::V:
        return uvw.y;
    // The distance is 0 at (0.5, 0.5), 0.5 at the middle of an edge and about 0.707 at a corner
    // such as (0, 0).
    case Mode::Radial: {
        float const du = uvw.x - 0.5f;
        float const dv = uvw.y - 0.5f;
        return std::sqrt(du * du + dv * dv);
    }
    }
    // Each named mode returns above; only a value outside them, such as the initial -1, gets here.
    STOP;
}

Dir GradientMap::evalBump(IShadeContext const&, TextureCache*) const {
    return Dir(0.f, 0.f, 0.f);
}

bool GradientMap::writeElement(MapWriter& writer) const {
    writer.classWord(L"gradient");
    writer.word(L"mode", mMode);
    writer.uvMap();
    return true;
}

} // namespace Tessra
