#pragma once

#include "base/common/AutoPtr.h"
#include "base/math/Bitmap.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Rgb.h"

#include <cstdint>

namespace Tessra {

class Sun;
class XmlWriterNode;
struct SkyInternalConfig;

// The sky parameters a host fills.
struct SkyParams {
    // 0 Preetham, 1 simple gradient sky, 2 Hosek-Wilkie.
    std::int32_t model = 2;
    // Scale of the sky radiance.
    float multiplier = 1.f;
    // Width of the blend between ground and sky, in units of the direction's z component.
    float horizonBlur = 0.1f;
    // Ground reflectance, linear RGB.
    Rgb groundColor{0.25f, 0.25f, 0.25f};
    // Derive the ground radiance from the sky's irradiance.
    bool skyAffectGround = true;
    // Atmospheric turbidity. The models are defined for 1 to 10; a value outside is clamped for
    // them (with a warning) and kept as given here.
    float turbidity = 2.5f;
    // Gradient sky: colours at the zenith and at the horizon.
    Rgb zenithColor{16.f / 255.f, 59.f / 255.f, 132.f / 255.f};
    Rgb horizonColor{73.f / 255.f, 115.f / 255.f, 139.f / 255.f};
    // Gradient sky: weights of the narrow and the wide glow around the sun.
    float sunGlowIntensity = 1.f;
    float sunWideGlowIntensity = 0.2f;
    // Gradient sky: how strongly the glow takes the sun's hue (0 gives white).
    float sunGlowSaturation = 1.f;
    // Gradient sky: exponent of the sun's colour temperature over its zenith angle.
    float sunTemperatureExponent = 3.f;
};

// The analytic physical sky: radiance per direction (world space, +z up) in linear RGB, with a
// ground below the horizon and the sun's disc. Call init before anything else; afterwards the
// evaluations only read the shader and may run on any number of threads at once, but never at the
// same time as init.
//
// The sun's colour and texture use the Hosek-Wilkie solar model for every sky model, and the
// Hosek-Wilkie sky needs its tables (HosekWilkieData): without them those operations throw the
// loader's Exception, which names the missing data and where to install it. The Preetham and
// gradient skies work without the tables.
class SkyShader {
public:
    // Default parameters and sun; nothing derived yet.
    SkyShader();
    SkyShader(SkyShader const& other);
    SkyShader& operator=(SkyShader const& other);
    ~SkyShader();

    // Copies the parameters and the sun (null means their defaults) and prepares the model. Throws
    // for a model other than 0, 1 or 2 when the ground is derived from the sky, and for the
    // Hosek-Wilkie sky without its tables; a later init with valid input makes the shader usable.
    void init(SkyParams const* params, Sun const* sun);

    // The radiance seen in the unit `direction`, the sun's disc included unless the sun is
    // inactive or rendered by its own light. Throws for a model other than 0, 1 or 2.
    Rgb evalSky(Dir const& direction) const;

    // The mean radiance of the sun's disc over `samples` fixed samples (black below 1 sample); the
    // same count always gives the same colour.
    Rgb avgSunColor(int samples) const;

    // Fills every pixel of `bitmap` with the disc's radiance as the model gives it, laid out as
    // the sun texture (see SunDisc.h); pass the sun's own texture, sized as wanted.
    void evalSunTexture(Bitmap<Rgb, true>& bitmap) const;

    // Writes the shader as a "Sky" map element: its class and the parameters that differ from
    // their defaults.
    void exportMap(XmlWriterNode& node) const;

private:
    AutoPtr<SkyInternalConfig> mConfig;
};

} // namespace Tessra
