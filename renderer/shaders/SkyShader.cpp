/*
 * Computes sky, ground and sun radiance from a state that is built once and then only read.
 * SkyShader::init has prepare fill a new SkyInternalConfig, which replaces the old one only when
 * complete. Within prepare the order matters: the ground radiance is an integral over skyRadiance,
 * so the sun tint, disc size, Preetham coefficients and Hosek-Wilkie states must be set before it.
 * evalSky then calls the same skyRadiance, while avgSunColor (except for the gradient sky) and
 * evalSunTexture sum the solar model over the wavelengths. exportMap reads nothing but the
 * parameters.
 */
#include "renderer/shaders/SkyShader.h"

#include "SpectralResponseTable.h"
#include "base/color/ColorTransform.h"
#include "base/common/Exception.h"
#include "base/common/Object.h"
#include "base/math/Float4Functions.h"
#include "base/math/MathConstants.h"
#include "base/string/ToStr.h"
#include "base/system/Resources.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/exportText/ExportText.h"
#include "renderer/scene/Sun.h"
#include "renderer/shaders/HosekWilkieSky.h"
#include "renderer/shaders/SunDisc.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace Tessra {

namespace {

using Math::HALF_PI;
using Math::PI;
using Math::TWO_PI;
constexpr float ONE_THIRD = 0.33333334f;

// These must match the numbers a host puts in SkyParams::model; the switches below send other
// values to STOP.
constexpr int PREETHAM = 0;
constexpr int GRADIENT = 1;
constexpr int HOSEK_WILKIE = 2;

constexpr float MIN_TURBIDITY = 1.f;
constexpr float MAX_TURBIDITY = 10.f;

// The derived values of a shader that init has not prepared yet.
float const UNSET = std::bit_cast<float>(std::uint32_t{0x7FA00000u});

// Rows (T^2, T, 1) by columns (thetaS^3, thetaS^2, thetaS, 1) of the zenith chromaticity.
constexpr float ZENITH_X[3][4] = {
    {0.00166f, -0.00375f, 0.00209f, 0.f},
    {-0.02903f, 0.06377f, -0.03202f, 0.00394f},
    {0.11693f, -0.21196f, 0.06052f, 0.25886f},
};
constexpr float ZENITH_Y[3][4] = {
    {0.00275f, -0.00610f, 0.00317f, 0.f},
    {-0.04214f, 0.08970f, -0.04153f, 0.00516f},
    {0.15346f, -0.26756f, 0.06670f, 0.26688f},
};

// The distribution coefficients A to E as slope * T + offset, lanes x, y and Y.
struct PerezLine {
    Float4 slope;
    Float4 offset;
};
// At turbidity 2.5, for example, A of the Y lane is 0.1787 * 2.5 - 1.4630 = -1.016. The fourth
// lane is 0 throughout, which makes its distribution exactly 1.
constexpr PerezLine PEREZ[5] = {
    {Float4(-0.0193f, -0.0167f, 0.1787f, 0.f), Float4(-0.2592f, -0.2608f, -1.4630f, 0.f)},
    {Float4(-0.0665f, -0.0950f, -0.3554f, 0.f), Float4(0.0008f, 0.0092f, 0.4275f, 0.f)},
    {Float4(-0.0004f, -0.0079f, -0.0227f, 0.f), Float4(0.2125f, 0.2102f, 5.3251f, 0.f)},
    {Float4(-0.0641f, -0.0441f, 0.1206f, 0.f), Float4(-0.8989f, -1.6537f, -2.5771f, 0.f)},
    {Float4(-0.0033f, -0.0109f, -0.0670f, 0.f), Float4(0.0452f, 0.0529f, 0.3703f, 0.f)},
};

constexpr int WAVELENGTHS = Detail::SPECTRAL_RESPONSE_COUNT;

// The CIE 1931 colour-matching functions x-bar, y-bar, z-bar and 0 at 360 + 5k nm.
constexpr std::array<Float4, WAVELENGTHS> makeSpectralResponse() {
    std::array<Float4, WAVELENGTHS> rows;
    for (int k = 0; k < WAVELENGTHS; ++k) {
        float const* const xyz = Detail::SPECTRAL_RESPONSE_TABLE[k];
        rows[k] = Float4(xyz[0], xyz[1], xyz[2], 0.f);
    }
    return rows;
}
// Filled at compile time, so code that runs during static initialisation already sees the finished
// table.
constinit std::array<Float4, WAVELENGTHS> const SPECTRAL_RESPONSE = makeSpectralResponse();

float wavelengthOf(int const k) {
    return static_cast<float>(Detail::SPECTRAL_RESPONSE_FIRST_NM + Detail::SPECTRAL_RESPONSE_STEP_NM * k);
}

// Colours outside the RGB gamut come out with negative components; nothing is clipped here.
Rgb toRgb(Float4 const& xyz) {
    return Rgb::fromFloat4(XYZ2linRGBMatrix.transformPoint(xyz));
}

// Sums four products, not three: with g = (thetaS^3, thetaS^2, thetaS, 1) the last column is the
// constant term.
float dot3(float const (&row)[4], Float4 const& g) {
    return row[0] * g[0] + row[1] * g[1] + row[2] * g[2] + row[3] * g[3];
}

// Marsaglia's xorshift128, started from the same state on every use.
class XorShift128 {
public:
    // The next uniform in [0, 1): the top 23 bits of the new word as the mantissa of [1, 2), less 1.
    float nextUniform() {
        std::uint32_t const t = mX ^ (mX << 11);
        mX = mY;
        mY = mZ;
        mZ = mW;
        mW = mW ^ (mW >> 19) ^ t ^ (t >> 8);
        // The word 0x80000000, for example, gives the bits 0x3FC00000, which is 1.5, and so
        // returns 0.5. The largest result is 1 - 2^-23, so 1 itself is never returned.
        return std::bit_cast<float>(0x3F800000u | (mW >> 9)) - 1.f;
    }

private:
    // The four words must not all be 0, because xorshift would then return 0 for ever.
    std::uint32_t mX = 0x20F535CEu;
    std::uint32_t mY = 0x9570E28Cu;
    std::uint32_t mZ = 0xA0AF8FADu;
    std::uint32_t mW = 0x5629471Eu;
};

// The turbidity the models are given: `turbidity` limited to the range they are defined for; a
// value that is not a number gives the default.
float modelTurbidity(float const turbidity) {
    // Tested first because std::clamp passes a NaN through. Otherwise 0.5 becomes 1 and 12 becomes
    // 10.
    if (std::isnan(turbidity)) {
        return SkyParams().turbidity;
    }
    return std::clamp(turbidity, MIN_TURBIDITY, MAX_TURBIDITY);
}

void warnTurbidity(float const given, float const used) {
    String const text = String("Warning: the sky's turbidity ") + toStr(given) +
                        String(" lies outside 1 to 10; the sky is computed with ") + toStr(used) + String(".\n");
    std::fputs(text.asciiStr(), stderr);
}

} // namespace

// The state of a sky shader; only SkyShader reads and writes it.
struct SkyInternalConfig : public Object {
    Sun sun;
    // Holds the turbidity as the host gave it; the limited value goes only into the derived
    // fields.
    SkyParams params;
    // What every direction below the horizon band returns.
    Rgb groundRadiance{UNSET, UNSET, UNSET};
    // Cosines fall as angles grow, so a direction lies inside the disc when its cosine to the sun
    // is above this.
    float cosSunRadius = UNSET;
    // The spectral state serves the sun's colour and texture, the XYZ state the Hosek-Wilkie sky.
    ArHosekSkyModelState spectralState{};
    ArHosekSkyModelState xyzState{};
    // Zenith x, y and Y of the Preetham sky divided by its distribution at the zenith.
    Float4 preethamZenith{UNSET};
    Float4 perezA;
    Float4 perezB;
    Float4 perezC;
    Float4 perezD;
    Float4 perezE;
    // Tint of the gradient sky's glow.
    Float4 sunTint{UNSET};
    // Why the Hosek-Wilkie states could not be prepared; empty when they are ready.
    String modelDataError;
};

namespace {

// The Preetham distribution (1 + A e^(B / cosTheta)) (1 + C e^(D gamma) + E cos^2 gamma) of x, y and Y.
Float4 perezDistribution(SkyInternalConfig const& config, Float4 const& expB, float const gamma,
                         float const cosGamma) {
    // D is negative in the x, y and Y lanes for turbidity 1 to 10, so this term fades with the
    // angle from the sun.
    Float4 const expD = exp(config.perezD * Float4(gamma));
    Float4 const one(1.f);
    return (one + config.perezA * expB) *
           (one + config.perezC * expD + config.perezE * Float4(cosGamma * cosGamma));
}

// Expects a turbidity of 1 to 10 and a sun no lower than the horizon. A to E come first because
// perezDistribution reads them from the config further down.
void initPreetham(SkyInternalConfig& config, float const turbidity, float const thetaSun) {
    float const t = turbidity;
    config.perezA = PEREZ[0].slope * Float4(t) + PEREZ[0].offset;
    config.perezB = PEREZ[1].slope * Float4(t) + PEREZ[1].offset;
    config.perezC = PEREZ[2].slope * Float4(t) + PEREZ[2].offset;
    config.perezD = PEREZ[3].slope * Float4(t) + PEREZ[3].offset;
    config.perezE = PEREZ[4].slope * Float4(t) + PEREZ[4].offset;

    float const chi = (4.f / 9.f - t / 120.f) * (PI - 2.f * thetaSun);
    // The fit goes negative for very clear air and a high sun: at turbidity 1 with the sun at the
    // zenith, chi is 1.37 and the formula gives about -2.3. The limit turns that into 0 instead of
    // negative light.
    float const zenithY = std::max(0.f, (4.0453f * t - 4.9710f) * std::tan(chi) - 0.2155f * t + 2.4192f);
    Float4 const g(thetaSun * thetaSun * thetaSun, thetaSun * thetaSun, thetaSun, 1.f);
    float const zenithX = t * t * dot3(ZENITH_X[0], g) + t * dot3(ZENITH_X[1], g) + dot3(ZENITH_X[2], g);
    float const zenithYChroma = t * t * dot3(ZENITH_Y[0], g) + t * dot3(ZENITH_Y[1], g) + dot3(ZENITH_Y[2], g);

    // At the zenith cosTheta is 1, so e^(B / cosTheta) is e^B, and the angle to the sun is the
    // sun's own zenith angle.
    Float4 const atZenith = perezDistribution(config, exp(config.perezB), thetaSun, std::cos(thetaSun));
    // Dividing here leaves skyRadiance a single multiplication per direction. The floors keep a
    // vanishing distribution from dividing by zero.
    config.preethamZenith =
        Float4(zenithX, zenithYChroma, zenithY, 0.f) / max(atZenith, Float4(1e-6f, 1e-6f, 1e-6f, 1.f));
}

// The cosine of the zenith angle the sky models see for `direction`. They cover the sky above the
// horizon: a lower direction is seen as if it were raised to z = 0.001 and normalised.
float modelCosTheta(Dir const& direction) {
    // Without the raise, B / cosTheta in the Preetham distribution would divide by zero at the
    // horizon and change sign below it. A level direction gives a cosine of about 0.001.
    if (direction.z < 0.001f) {
        return normalize(Dir(direction.x, direction.y, 0.001f)).z;
    }
    return direction.z;
}

// The radiance of the sky and the disc in the unit `direction`.
Rgb skyRadiance(SkyInternalConfig const& config, Dir const& direction) {
    SkyParams const& p = config.params;
    Sun const& sun = config.sun;
    float const sunDot = dot(direction, sun.dirTo);
    // Rounding can push the dot product of two unit vectors past 1, where acos returns NaN.
    float const c = std::clamp(sunDot, -1.f, 1.f);
    // Runs from 0 at z = -horizonBlur over 0.5 at the horizon to 1 at z = horizonBlur; with a blur
    // of 0.1, z = 0.05 gives 0.75. With a blur of 0, a positive z divides to infinity and is
    // limited to 1, while z = 0 counts as ground and leaves the blend unused.
    float const blend = std::min(1.f, direction.z / p.horizonBlur * 0.5f + 0.5f);
    bool const ground = direction.z <= -p.horizonBlur;

    Rgb result;
    switch (p.model) {
    case HOSEK_WILKIE:
        if (ground) {
            result = config.groundRadiance;
        } else {
            float const gamma = std::acos(c);
            float const cosTheta = modelCosTheta(direction);
            Float4 const xyz(arhosek_tristim_skymodel_radiance_cosTheta(config.xyzState, cosTheta, gamma, 0),
                             arhosek_tristim_skymodel_radiance_cosTheta(config.xyzState, cosTheta, gamma, 1),
                             arhosek_tristim_skymodel_radiance_cosTheta(config.xyzState, cosTheta, gamma, 2), 0.f);
            Rgb const sky = toRgb(xyz);
            // The multiplier scales only the sky, because prepare has already worked it into
            // groundRadiance.
            Rgb const mixed = (1.f - blend) * config.groundRadiance + blend * p.multiplier * sky;
            result = Rgb(std::max(0.f, mixed.r), std::max(0.f, mixed.g), std::max(0.f, mixed.b));
        }
        break;
    case PREETHAM:
        if (ground) {
            result = config.groundRadiance;
        } else {
            float k = modelCosTheta(direction);
            if (std::fabs(k) < 1e-4f) {
                k = 1e-4f;
            }
            Float4 const distribution =
                perezDistribution(config, exp(config.perezB / Float4(k)), std::acos(c), c);
            // The floor keeps the distribution from taking y to 0, as y is a divisor below.
            Float4 const value = config.preethamZenith * max(distribution, Float4(1e-6f));
            float const x = value[0];
            float const y = value[1];
            float const luminance = value[2];
            // Converts x, y and Y to XYZ: x = y = 1/3 with Y = 1 gives (1, 1, 1).
            Rgb const sky = toRgb(Float4(x * luminance / y, luminance, (1.f - x - y) * luminance / y, 0.f));
            result = (1.f - blend) * config.groundRadiance + blend * p.multiplier * sky;
        }
        break;
    case GRADIENT:
        if (ground) {
            result = config.groundRadiance;
        } else {
            // The horizon colour holds up to z = 0.29, then gives way linearly to the zenith
            // colour: z = 0.645 mixes them equally.
            float const w = std::max(0.f, (direction.z - 0.29f) / 0.71f);
            Rgb const gradient = w * p.zenithColor + (1.f - w) * p.horizonColor;
            float const wide = std::max(0.f, c);
            // The wide glow falls with the squared cosine and ends 90 degrees from the sun; the
            // narrow one decays exponentially. With the default weights the sum is 0.2 + 5 = 5.2
            // at the sun and about 0.14 at 90 degrees.
            float const glowWeight =
                wide * wide * p.sunWideGlowIntensity + std::exp(-2.27f * std::acos(c)) * 5.f * p.sunGlowIntensity;
            // The added 1 leaves the plain gradient where the glow fades out.
            Rgb const glow = Rgb::fromFloat4(Float4(glowWeight) * config.sunTint + Float4(1.f));
            result = (1.f - blend) * config.groundRadiance + blend * p.multiplier * 12.f * glow * gradient;
        }
        break;
    default:
        STOP;
    }

    // Added after the switch, so the disc appears with each of the models and also in front of the
    // ground. A sun with its own light is left out, or it would count twice.
    if (sun.active && !sun.separateLight && sunDot > config.cosSunRadius) {
        result = result + sunDiscRadiance(sun, direction);
    }
    return result;
}

// Fills a new state from the parameters and the sun (their defaults for null).
void prepare(SkyInternalConfig& config, SkyParams const* const params, Sun const* const sun) {
    if (params) {
        config.params = *params;
    }
    if (sun) {
        config.sun = *sun;
    }
    SkyParams const& p = config.params;
    Sun const& s = config.sun;

    // A black sun has no hue and would make the mean below a zero divisor. With a tint of 0 the
    // glow factor is 1 everywhere.
    if (s.color.r <= 0.f && s.color.g <= 0.f && s.color.b <= 0.f) {
        config.sunTint = Float4(0.f);
    } else {
        // Dividing by the mean keeps the hue and drops the brightness: at saturation 1, a sun of
        // (3, 2, 1) gives the tint (1.5, 1, 0.5).
        float const mean = (s.color.r + s.color.g + s.color.b) * ONE_THIRD;
        config.sunTint = Float4(p.sunGlowSaturation) * s.color.toFloat4() / Float4(mean) +
                         Float4(1.f - p.sunGlowSaturation);
    }
    config.cosSunRadius = sunCosRadius(s);
    // A sun below the horizon is modelled as if it stood on it, with elevation 0.
    float const thetaSun = std::min(HALF_PI, std::acos(std::clamp(s.dirTo.z, -1.f, 1.f)));
    float const elevation = HALF_PI - thetaSun;

    float const turbidity = modelTurbidity(p.turbidity);
    // Written as a negated equality so that NaN, which equals nothing, warns as well.
    if (!(turbidity == p.turbidity)) {
        warnTurbidity(p.turbidity, turbidity);
    }
    initPreetham(config, turbidity, thetaSun);

    Float4 const wideAlbedo =
        linRGB2linWideRGBMatrix.transformPoint(p.groundColor.toFloat4()) * Float4(1.0886915f, 0.97938466f, 0.7464757f, 0.f);
    Float4 const albedo = linWideRGB2XYZMatrix.transformPoint(wideAlbedo);
    try {
        // The two calls order their float arguments differently, and a mix-up would still compile:
        // elevation comes last here but right after the state in the next call.
        arhosek_xyz_skymodelstate_init(config.xyzState, turbidity, albedo[0], albedo[1], albedo[2], elevation);
        arhosekskymodelstate_init(config.spectralState, elevation, turbidity,
                                  (albedo[0] + albedo[1] + albedo[2]) * ONE_THIRD);
    } catch (Exception const& error) {
        // The Preetham and gradient skies work without the tables; what needs them reports this.
        if (p.model == HOSEK_WILKIE) {
            throw;
        }
        // Kept for later: evalSunTexture throws it for any model, avgSunColor for the Preetham
        // sky.
        config.modelDataError = error.getMessage();
    }

    if (!p.skyAffectGround) {
        // A fixed brightness replaces the integral: multiplier 1 and a ground colour of 0.25 give
        // 5.
        config.groundRadiance = p.multiplier * p.groundColor * 20.f;
        return;
    }
    // The irradiance of the sky alone, without the band.
    float const horizonBlur = p.horizonBlur;
    // p refers to this same struct, so the real value has to be saved first and put back after the
    // loop. With a blur of 0 the blend is 1 at every sample, as all of them have z > 0. If
    // skyRadiance throws, init discards the whole config, so the missing restore does no harm.
    config.params.horizonBlur = 0.f;
    // The value has no effect at a blend of 1, but it must be finite: the unset NaN times 0 would
    // still be NaN and spoil the sum.
    config.groundRadiance = Rgb(0.5f);
    constexpr int RINGS = 44;
    constexpr int SECTORS = 88;
    Rgb sum;
    for (int i = 0; i < RINGS; ++i) {
        // u is the squared sine of the zenith angle, so equal steps in it carry equal
        // cosine-weighted solid angle and a plain mean suffices. The first ring has u = 0.0114 and
        // z = 0.994.
        float const u = (static_cast<float>(i) + 0.5f) / RINGS;
        float const radial = std::sqrt(u);
        float const z = std::sqrt(1.f - u);
        for (int j = 0; j < SECTORS; ++j) {
            float const phi = (static_cast<float>(j) + 0.5f) / SECTORS * TWO_PI;
            sum = sum + skyRadiance(config, Dir(radial * std::cos(phi), radial * std::sin(phi), z));
        }
    }
    // The mean equals the irradiance divided by pi, so multiplying by the ground colour gives the
    // radiance of a diffuse ground directly.
    Rgb irradiance = sum / static_cast<float>(RINGS * SECTORS);
    if (s.active) {
        // The disc's solid angle is 2 pi (1 - cosSunRadius); its pi cancels against the same
        // division by pi.
        irradiance = irradiance + 2.f * s.color * (1.f - config.cosSunRadius) * s.dirTo.z;
    }
    config.groundRadiance = irradiance * p.groundColor;
    config.params.horizonBlur = horizonBlur;
}

} // namespace

SkyShader::SkyShader() : mConfig(makeAutoPtr<SkyInternalConfig>()) {}

SkyShader::SkyShader(SkyShader const& other) : mConfig(makeAutoPtr<SkyInternalConfig>(*other.mConfig)) {}

SkyShader& SkyShader::operator=(SkyShader const& other) {
    if (this != &other) {
        // The copy is complete before the old state is released, so a failed allocation leaves
        // this shader unchanged.
        AutoPtr<SkyInternalConfig> copy = makeAutoPtr<SkyInternalConfig>(*other.mConfig);
        mConfig = std::move(copy);
    }
    return *this;
}

// Defined here because AutoPtr needs the complete SkyInternalConfig to delete it, and the header
// only declares that type.
SkyShader::~SkyShader() = default;

void SkyShader::init(SkyParams const* const params, Sun const* const sun) {
    // Prepared aside, so that a failure leaves the shader as it was.
    AutoPtr<SkyInternalConfig> next = makeAutoPtr<SkyInternalConfig>();
    prepare(*next, params, sun);
    mConfig = std::move(next);
}

Rgb SkyShader::evalSky(Dir const& direction) const {
    return skyRadiance(*mConfig, direction);
}

Rgb SkyShader::avgSunColor(int const samples) const {
    SkyInternalConfig const& config = *mConfig;
    Sun const& sun = config.sun;
    switch (config.params.model) {
    case PREETHAM:
    case HOSEK_WILKIE: {
        // Also keeps the division by the sample count away from zero. The gradient sky ignores the
        // count.
        if (samples < 1) {
            return Rgb();
        }
        if (!config.modelDataError.isEmpty()) {
            throw Exception(config.modelDataError);
        }
        // The lower limit holds the disc's centre at about 89.4 degrees from the zenith, even for
        // a sun that has set.
        float const theta0 = std::acos(std::max(0.01f, std::min(1.f, sun.dirTo.z)));
        float const radius = sun.sizeMult * Sun::PROJECTED_HALF_ANGLE;
        // A new generator for each call makes the result repeatable and leaves threads nothing to
        // share.
        XorShift128 random;
        Float4 sum;
        for (int n = 0; n < samples; ++n) {
            float const u1 = random.nextUniform();
            float const u2 = random.nextUniform();
            // The square root spreads the samples evenly over the disc's area: u1 = 0.25 lands at
            // half the radius, which encloses a quarter of the area. The angle stays that of an
            // unscaled sun, whatever sizeMult is.
            float const gamma = std::sqrt(u1) * Sun::PROJECTED_HALF_ANGLE;
            // u2 = 0.5 gives the centre. An angle past the zenith is mirrored back, and one below
            // the horizon stops at the horizon.
            float const theta = std::min(HALF_PI, std::fabs((2.f * u2 - 1.f) * radius + theta0));
            Float4 xyz;
            for (int k = 0; k < WAVELENGTHS; ++k) {
                xyz += Float4(arhosekskymodel_solar_radiance(config.spectralState, theta, gamma, wavelengthOf(k))) *
                       SPECTRAL_RESPONSE[k];
            }
            // The factor is the 5 nm wavelength step, which turns the sum into an integral.
            sum += xyz * Float4(5.f);
        }
        return toRgb(sum / Float4(static_cast<float>(samples)));
    }
    case GRADIENT: {
        // The sun reddens from 5777 K at the zenith to 2800 K at the horizon and stays there below it.
        float const zenithAngle = std::acos(std::clamp(sun.dirTo.z, -1.f, 1.f));
        // With the default exponent of 3, a sun at 45 degrees has p = 0.125 and a temperature of
        // about 5405 K.
        float const p = std::min(1.f, std::pow(zenithAngle / HALF_PI, config.params.sunTemperatureExponent));
        float const kelvin = 2800.f * p + 5777.f * (1.f - p);
        Rgb const rgb = toRgb(blackbodyColor(kelvin));
        // Dividing by the largest component leaves only the hue, so the brightest channel is 1.95
        // million at any temperature.
        return rgb / rgb.maxComponent() * (10000.f * 130.f * 3.f / 2.f);
    }
    default:
        STOP;
    }
}

void SkyShader::evalSunTexture(Bitmap<Rgb, true>& bitmap) const {
    SkyInternalConfig const& config = *mConfig;
    // Checked before the first pixel is written, so a failure leaves the bitmap untouched.
    if (!config.modelDataError.isEmpty()) {
        throw Exception(config.modelDataError);
    }
    Sun const& sun = config.sun;
    Dir const& to = sun.dirTo;
    int const width = bitmap.width();
    int const height = bitmap.height();
    float const thetaSun = std::acos(std::clamp(to.z, -1.f, 1.f));
    float phiSun = std::atan2(to.y, to.x);
    if (phiSun < 0.f) {
        phiSun += TWO_PI;
    }
    float const radius = sun.sizeMult * Sun::PROJECTED_HALF_ANGLE;
    float const sinThetaSun = std::sqrt(std::max(0.f, 1.f - to.z * to.z));
    // The floor keeps the azimuth step finite when the sun stands at the zenith and the sine is 0.
    float const stretch = std::max(1e-6f, std::min(PI / radius, sinThetaSun));

    for (int i = 0; i < width; ++i) {
        // Column 0 lies at the disc's left edge and column width / 2 at the sun's azimuth.
        // Dividing by the sine of the zenith angle widens the azimuth range, because a degree of
        // azimuth spans less arc near the zenith.
        float const phi = phiSun + (2.f * static_cast<float>(i) / static_cast<float>(width) - 1.f) * radius / stretch;
        for (int j = 0; j < height; ++j) {
            float const theta =
                std::fabs(thetaSun + (2.f * static_cast<float>(j) / static_cast<float>(height) - 1.f) * radius);
            float const sinTheta = std::sin(theta);
            float const cosTheta = std::cos(theta);
            Dir const e(sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta);
            // Undoes sizeMult, since the solar model knows only the natural sun. The factor 1.02
            // ends the disc at about 98 percent of the texture's radius, so a narrow rim stays
            // outside it.
            float const gamma = std::acos(std::min(1.f, dot(e, to))) * 1.02f / sun.sizeMult;
            // Parts of the disc below the horizon are evaluated as if seen at the horizon.
            float const viewTheta = std::acos(std::max(0.f, cosTheta));
            Float4 xyz;
            // Pixels outside the disc skip the costly wavelength sum.
            if (gamma <= Sun::PROJECTED_HALF_ANGLE) {
                for (int k = 0; k < WAVELENGTHS; ++k) {
                    xyz += Float4(arhosekskymodel_solar_radiance(config.spectralState, viewTheta, gamma,
                                                                 wavelengthOf(k))) *
                           SPECTRAL_RESPONSE[k];
                }
                xyz *= Float4(5.f);
            }
            bitmap(i, j) = toRgb(xyz);
        }
    }
}

void SkyShader::exportMap(XmlWriterNode& node) const {
    SkyParams const& p = mConfig->params;
    SkyParams const defaults;
    node.addAttribute("class", "Sky");
    node.addAttribute("originalMapClass", "SkyShader");
    // Comparing with a default-built SkyParams means a changed default needs no edit here. The
    // negated equality also writes a NaN.
    if (!(p.multiplier == defaults.multiplier)) {
        node.addChild("multiplier", p.multiplier);
    }
    if (!(p.horizonBlur == defaults.horizonBlur)) {
        node.addChild("horizonBlur", p.horizonBlur);
    }
    if (!(p.groundColor == defaults.groundColor)) {
        node.addChild("groundColor", exportText(p.groundColor));
    }
    if (p.skyAffectGround != defaults.skyAffectGround) {
        node.addChild("skyAffectGround", String(p.skyAffectGround ? "true" : "false"));
    }
    // Writes the host's value, so a turbidity of 12 is exported as 12 although the models used 10.
    if (!(p.turbidity == defaults.turbidity)) {
        node.addChild("turbidity", p.turbidity);
    }
}

} // namespace Tessra
