#pragma once

#include "base/thread/Lock.h"
#include "renderer/shaders/SkyShader.h"
#include "standalone/maps/MapBase.h"

#include <atomic>

namespace Tessra {

class XmlReaderNode;
class XmlValidator;

// The core's analytic sky as a map, looked up by the direction of the ray. The sky is prepared at
// the first evaluation, with the sun of that shading point, and kept from then on.
class SkyMap : public MapBase {
public:
    // Reads the "sky" map element; bad input throws the validator's exception.
    SkyMap(XmlValidator& validator, XmlReaderNode const& element);

    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

    SkyParams const& params() const { return mParams; }

private:
    bool writeElement(MapWriter& writer) const override;

    // Prepares the shader once, whichever thread comes first; the others wait for it.
    void initOnce(IShadeContext const& context) const;

    SkyParams mParams;
    mutable SkyShader mShader;
    mutable std::atomic<bool> mInitPending{true};
    mutable SimpleLock mInitLock;
};

} // namespace Tessra
