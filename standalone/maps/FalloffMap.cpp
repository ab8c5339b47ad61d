/*
 * Turns the angle between the shading normal and a chosen direction into a grey value. The
 * constructor checks the element's children first and then reads them into the members. Both
 * evaluations pass through falloff, which only reads those members, and writeElement puts out the
 * same three settings.
 */
#include "standalone/maps/FalloffMap.h"

#include "base/common/Exception.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "renderer/shadingContext/IShadeContext.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/maps/MapWriter.h"
#include "standalone/maps/ModeChild.h"
#include "standalone/maps/UnsetFloat.h"

#include <cmath>

namespace Tessra {

// The base gets an empty mapper because no evaluation here uses mapped coordinates. An axis
// component stays UNSET_FLOAT when the axis text ends before reaching it.
FalloffMap::FalloffMap(XmlValidator& validator, XmlReaderNode const& element)
    : MapBase(L"FalloffMap", {}), mAxis(UNSET_FLOAT, UNSET_FLOAT, UNSET_FLOAT) {
    validator.validateChildren(element, {
                                            {L"mode", 1, 1, XmlValidatorFlags::LEAF | XmlValidatorFlags::STRING},
                                            {L"axis", 1, 1, XmlValidatorFlags::LEAF | XmlValidatorFlags::VECTOR},
                                            {L"absValue", 0, 1, XmlValidatorFlags::LEAF | XmlValidatorFlags::BOOL},
                                        });
    validator.validateNode(element, XmlValidatorFlags::COMPOUND);

    readModeChild(validator, element, L"mode", mMode);
    readFloat3Child(element, L"axis", mAxis);
    readBoolChild(element, L"absValue", mAbsValue);
}

float FalloffMap::falloff(IShadeContext const& context) const {
    Dir const normal = context.getShadingNormal();
    Dir direction;
    switch (mMode) {
    case Mode::View:
        direction = context.getRay().direction;
        break;
    case Mode::Local: {
        AffineTm const tm = context.objectToWorldTm();
        Float4 const axis(mAxis.x, mAxis.y, mAxis.z, 0.f);
        // Each row of the transform gives one world component of the axis; with a fourth component
        // of 0 the translation has no part in it.
        Dir const transformed(dot3(tm[0], axis)[0], dot3(tm[1], axis)[0], dot3(tm[2], axis)[0]);
        direction = normalize(transformed);
        break;
    }
    case Mode::World:
        direction = mAxis;
        break;
    default:
        // Reached when mMode still holds its initial -1, which no case covers.
        STOP;
    }
    float const cosine = dot(direction, normal);
    // The minus makes a ray that meets the surface head-on give 1: its direction opposes the
    // normal, so the cosine is -1. An axis equal to the normal gives -1 here, and 1 with
    // mAbsValue.
    return mAbsValue ? std::abs(cosine) : -cosine;
}

Rgb FalloffMap::evalColor(IShadeContext const& context, TextureCache*, float& alpha) const {
    alpha = 1.f;
    return Rgb(falloff(context));
}

float FalloffMap::evalMono(IShadeContext const& context, TextureCache*, float& alpha) const {
    alpha = 1.f;
    return falloff(context);
}

Dir FalloffMap::evalBump(IShadeContext const&, TextureCache*) const {
    return Dir(0.f, 0.f, 0.f);
}

bool FalloffMap::writeElement(MapWriter& writer) const {
    writer.classWord(L"falloff");
    writer.word(L"mode", mMode);
    writer.value(L"axis", mAxis);
    writer.value(L"absValue", mAbsValue, true);
    return true;
}

} // namespace Tessra
