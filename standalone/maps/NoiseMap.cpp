/*
 * Evaluates procedural noise at a shading point and returns it as a grey colour or a mono value.
 * The constructor reads the settings and, for the cellular type, copies them into the core's
 * shader, which then does the whole evaluation. For the Perlin type, evalNoise sums octaves of
 * perlinNoise itself, each at twice the frequency and half the amplitude of the one before.
 */
#include "standalone/maps/NoiseMap.h"

#include "base/common/Exception.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/maps/MapWriter.h"
#include "standalone/maps/ModeChild.h"
#include "standalone/maps/PerlinNoise.h"
#include "standalone/maps/UnsetFloat.h"

#include <cmath>

namespace Tessra {

namespace {

// Beyond this many octaves each one adds less than 2^-63 of the first, and the doubled coordinates
// soon leave the float range; a larger level count is cut here so it cannot stall the render.
constexpr int MAX_OCTAVES = 64;

bool isFinite(Pos const& point) {
    return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z);
}

} // namespace

NoiseMap::NoiseMap(XmlValidator& validator, XmlReaderNode const& element, SharedPtr<UvMapper>& mapper)
    : MapBase(L"NoiseMap", mapper), mSize(UNSET_FLOAT) {
    constexpr auto FLOAT_LEAF = XmlValidatorFlags::LEAF | XmlValidatorFlags::FLOAT;
    validator.validateChildren(element, {
                                            {L"type", 1, 1, XmlValidatorFlags::LEAF | XmlValidatorFlags::STRING},
                                            {L"size", 1, 1, FLOAT_LEAF},
                                            {L"levels", 0, 1, FLOAT_LEAF},
                                            {L"uvMap", 0, 1, {}},
                                            {L"phase", 0, 1, FLOAT_LEAF},
                                        });
    validator.validateNode(element, XmlValidatorFlags::COMPOUND);

    // The type has to be known before the cellular shader is set up below; a word outside the list
    // fails here.
    readModeChild(validator, element, L"type", mType);
    readFloatChild(element, L"size", mSize);
    readFloatChild(element, L"levels", mLevels);
    readFloatChild(element, L"phase", mPhase);

    if (mType == Type::Cellular) {
        mCellular.scale = mSize;
        // The constructor's parameter hides the member function, hence the qualified call. The
        // parameter may also be empty, while the base class supplies a default mapping.
        mCellular.mapper = MapBase::mapper();
        mCellular.offset = 0.f;
    }
}

float NoiseMap::evalNoise(IShadeContext const& context) const {
    switch (mType) {
    case Type::Cellular:
        return mCellular.eval(context);
    case Type::Perlin: {
        Pos const uvw = mapper().computeUvw(context);
        Pos point(uvw.x / mSize, uvw.y / mSize, uvw.z / mSize);
        if (!isFinite(point)) {
            // No size, a size of 0 or coordinates out of range: the noise's mean.
            return 0.5f;
        }
        float amplitude = 1.f;
        float sum = 0.f;
        // With 0 levels no octave is added, the sum stays 0 and the result is 0.5.
        if (mLevels > 0.f) {
            for (int octave = 1;; ++octave) {
                sum += amplitude * perlinNoise(point);
                point = Pos(point.x * 2.f, point.y * 2.f, point.z * 2.f);
                amplitude *= 0.5f;
                // The test comes after the octave is added, so 1 level gives one octave and 2
                // levels give two, weighted 1 and 0.5. A level count of 2.5 passes the test at 1
                // and 2 and stops after a third, weighted 0.25.
                if (!(mLevels > float(octave)) || octave == MAX_OCTAVES) {
                    break;
                }
            }
        }
        float const fraction = mLevels - std::floor(mLevels);
        // Here point and amplitude already belong to the next octave: with 2.5 levels it is the
        // fourth, weighted 0.125 × 0.5 = 0.0625. Once the loop was cut at MAX_OCTAVES nothing more
        // is added.
        if (fraction > 0.f && mLevels < float(MAX_OCTAVES)) {
            sum += amplitude * fraction * perlinNoise(point);
        }
        return sum * 0.5f + 0.5f;
    }
    }
    STOP;
}

Rgb NoiseMap::evalColor(IShadeContext const& context, TextureCache*, float& alpha) const {
    alpha = 1.f;
    return Rgb(evalNoise(context));
}

float NoiseMap::evalMono(IShadeContext const& context, TextureCache*, float& alpha) const {
    alpha = 1.f;
    return evalNoise(context);
}

Dir NoiseMap::evalBump(IShadeContext const&, TextureCache*) const {
    return Dir(0.f, 0.f, 0.f);
}

bool NoiseMap::writeElement(MapWriter& writer) const {
    writer.classWord(L"noise");
    writer.word(L"type", mType);
    writer.value(L"size", mSize);
    writer.value(L"levels", mLevels, 1.f);
    writer.uvMap();
    writer.value(L"phase", mPhase, 0.f);
    return true;
}

} // namespace Tessra
