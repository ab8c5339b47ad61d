/*
 * Evaluates an analytic sky along the ray direction, with parameters read from XML. The
 * constructor only fills the parameters; the shader is prepared lazily, because it also needs sun
 * parameters that come with a shading context. Colour lookups pass through that one-time
 * preparation before they touch the shader, and mono lookups get it by calling the colour lookup.
 * The pending flag and the lock are shared by the rendering threads.
 */
#include "standalone/maps/SkyMap.h"

#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "renderer/shadingContext/IShadeContext.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/maps/MapWriter.h"
#include "standalone/parsers/LightChecks.h"

#include <mutex>

namespace Tessra {

SkyMap::SkyMap(XmlValidator& validator, XmlReaderNode const& element) : MapBase(L"SkyMap", {}) {
    constexpr auto FLOAT_LEAF = XmlValidatorFlags::LEAF | XmlValidatorFlags::FLOAT;
    validator.validateChildren(element, {
                                            {L"turbidity", 0, 1, FLOAT_LEAF},
                                            {L"groundColor", 1, 1, XmlValidatorFlags::LEAF | XmlValidatorFlags::COLOR},
                                            {L"multiplier", 0, 1, FLOAT_LEAF},
                                            {L"horizonBlur", 0, 1, FLOAT_LEAF},
                                            {L"skyAffectGround", 0, 1, XmlValidatorFlags::LEAF | XmlValidatorFlags::BOOL},
                                        });
    validator.validateNode(element, XmlValidatorFlags::COMPOUND);

    readFloatChild(element, L"turbidity", mParams.turbidity);
    readFloat3Child(element, L"groundColor", mParams.groundColor);
    readFloatChild(element, L"multiplier", mParams.multiplier);
    // The range check runs only when the child is present, so the default is not checked and a
    // failure can be reported at the node that caused it.
    if (XmlReaderNode const* const multiplier = element.getChild(L"multiplier")) {
        String const fault =
            LightChecks::multiplier("sky multiplier", mParams.multiplier, LightChecks::MAX_SKY_MULTIPLIER);
        if (!fault.isEmpty()) {
            validator.fail(*multiplier, fault);
        }
    }
    readFloatChild(element, L"horizonBlur", mParams.horizonBlur);
    readBoolChild(element, L"skyAffectGround", mParams.skyAffectGround);
}

void SkyMap::initOnce(IShadeContext const& context) const {
    // The acquire load pairs with the release store below: a thread that sees false also sees
    // everything init wrote, and skips the lock.
    if (!mInitPending.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard<SimpleLock> const guard(mInitLock);
    // Another thread may have finished while this one waited for the lock, so the flag is tested
    // again. A relaxed load is enough because the lock already orders the two threads.
    if (mInitPending.load(std::memory_order_relaxed)) {
        mShader.init(&mParams, &context.getSunParams());
        // This store must stay after init; clearing the flag earlier would let other threads
        // evaluate a half-prepared shader.
        mInitPending.store(false, std::memory_order_release);
    }
}

Rgb SkyMap::evalColor(IShadeContext const& context, TextureCache*, float& alpha) const {
    initOnce(context);
    alpha = 1.f;
    return mShader.evalSky(context.getRay().direction);
}

float SkyMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    // Going through evalColor also prepares the shader and sets alpha to 1. A sky colour of (0.3,
    // 0.6, 0.9) gives about 0.6.
    Rgb const color = evalColor(context, cache, alpha);
    constexpr float THIRD = 0.33333334f;
    return color.r * THIRD + color.g * THIRD + color.b * THIRD;
}

Dir SkyMap::evalBump(IShadeContext const&, TextureCache*) const {
    return Dir(0.f, 0.f, 0.f);
}

bool SkyMap::writeElement(MapWriter& writer) const {
    SkyParams const defaults;
    writer.classWord(L"sky");
    writer.value(L"turbidity", mParams.turbidity, defaults.turbidity);
    writer.value(L"groundColor", mParams.groundColor);
    writer.value(L"multiplier", mParams.multiplier, defaults.multiplier);
    writer.value(L"horizonBlur", mParams.horizonBlur, defaults.horizonBlur);
    writer.value(L"skyAffectGround", mParams.skyAffectGround, defaults.skyAffectGround);
    return true;
}

} // namespace Tessra
