/*
 * Turns shading data at a point into a colour, with the mode read by the constructor choosing
 * which data. evalColor() does the work for each mode, taking coordinates and footprint from the
 * mapper and the rest from the shading context. evalMono() averages that colour, so both follow
 * the same mode.
 */
#include "standalone/maps/DataMap.h"

#include "base/common/Exception.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "renderer/shadingContext/IShadeContext.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/maps/MapWriter.h"
#include "standalone/maps/ModeChild.h"

#include <cmath>

namespace Tessra {

namespace {

constexpr float THIRD = 0.33333334f;

// A unit vector moved from [-1, 1] to [0, 1] per component.
Rgb toUnitColor(Dir const& normal) {
    // The normal (0, 0, 1) becomes (0.5, 0.5, 1).
    return Rgb((normal.x + 1.f) * 0.5f, (normal.y + 1.f) * 0.5f, (normal.z + 1.f) * 0.5f);
}

} // namespace

DataMap::DataMap(XmlValidator& validator, XmlReaderNode const& element, SharedPtr<UvMapper>& mapper)
    : MapBase(L"DataMap", mapper) {
    validator.validateChildren(element, {
                                            {L"mode", 1, 1, XmlValidatorFlags::LEAF | XmlValidatorFlags::STRING},
                                            {L"uvMap", 0, 1, {}},
                                        });
    validator.validateNode(element, XmlValidatorFlags::COMPOUND);

    // The header starts mMode at -1, which has no case in evalColor(), so this required element
    // must set it before the map is evaluated.
    readModeChild(validator, element, L"mode", mMode);
}

Rgb DataMap::evalColor(IShadeContext const& context, TextureCache*, float& alpha) const {
    alpha = 1.f;
    switch (mMode) {
    case Mode::Uvw: {
        Pos const uvw = mapper().computeUvw(context);
        return Rgb(uvw.x, uvw.y, uvw.z);
    }
    case Mode::ShadingNormal:
        return toUnitColor(context.getShadingNormal());
    case Mode::GeometryNormal:
        return toUnitColor(context.getGeometryNormal());
    case Mode::DotProduct: {
        Dir const toCamera = context.getCameraPosition() - context.getPosition();
        Dir const direction = toCamera * (1.f / length(toCamera));
        // The absolute value makes both sides of a surface read alike: a normal 60 degrees off the
        // camera direction gives 0.5, and so does its opposite.
        return Rgb(std::abs(dot(direction, context.getShadingNormal())));
    }
    case Mode::ZDepth:
        // The distance is not brought into [0, 1]: a point 25 units away gives 25 in each channel.
        return Rgb(length(context.getPosition() - context.getCameraPosition()));
    case Mode::DUvw: {
        Dir const footprint = mapper().computeDUvw(context);
        return Rgb(footprint.x, footprint.y, footprint.z);
    }
    }
    STOP;
}

// evalColor() also sets the alpha. In ShadingNormal mode the normal (0, 0, 1) gives the mean of
// 0.5, 0.5 and 1, about 0.67.
float DataMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    Rgb const color = evalColor(context, cache, alpha);
    return color.r * THIRD + color.g * THIRD + color.b * THIRD;
}

Dir DataMap::evalBump(IShadeContext const&, TextureCache*) const {
    return Dir(0.f, 0.f, 0.f);
}

bool DataMap::writeElement(MapWriter& writer) const {
    writer.classWord(L"data");
    // The mode goes out without a default because the constructor requires the element.
    writer.word(L"mode", mMode);
    writer.uvMap();
    return true;
}

} // namespace Tessra
