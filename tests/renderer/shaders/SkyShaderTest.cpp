/*
 * Checks the sky shader's three models, its ground, its sun and its export against values worked
 * out independently or against a second shader that differs in one setting. A shader is first
 * given parameters and a sun through init, where null stands for the defaults, and is then only
 * read by evalSky, avgSunColor, evalSunTexture and exportMap. Many tests subtract two such
 * evaluations to isolate one contribution, such as the disc. Models 0 and 1 are the Preetham and
 * gradient skies; the default is the Hosek-Wilkie sky.
 */
#include "renderer/shaders/SkyShader.h"

#include "base/color/ColorTransform.h"
#include "base/common/Exception.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/shaders/HosekWilkieData.h"
#include "renderer/shaders/HosekWilkieSky.h"
#include "renderer/shaders/SunDisc.h"
#include "renderer/scene/Sun.h"
#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace Tessra {
namespace {

using Testing::messageOf;

constexpr double PI = 3.14159265358979;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

std::string wide(String const& text) {
    // The std::string copies the characters while the temporary from toNative is still alive;
    // returning the bare pointer would leave it dangling.
    return String::toNative(text).cStr();
}

// The unit direction at zenith angle theta and azimuth phi (radians).
Dir polar(double const theta, double const phi) {
    // Theta 0 points straight up along +z, and theta above pi / 2 points below the horizon. The
    // narrowing to float comes last, so the length is 1 only to float precision.
    return Dir(float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)), float(std::cos(theta)));
}

// Only the direction is set. Tests that need a coloured, active or drawn sun set those fields
// themselves.
Sun sunAt(double const theta, double const phi = 0.0) {
    Sun sun;
    sun.dirTo = polar(theta, phi);
    return sun;
}

SkyParams withModel(int const model) {
    SkyParams params;
    params.model = model;
    return params;
}

// Callers pass temporaries that are gone before the returned shader is evaluated, so init has to
// copy what it needs rather than keep these pointers.
SkyShader initialised(SkyParams const& params, Sun const& sun) {
    SkyShader shader;
    shader.init(&params, &sun);
    return shader;
}

void expectRgbNear(Rgb const& actual, Rgb const& expected, float const relative, std::string const& what) {
    // All channels share one tolerance taken from the largest expected one, so a channel expected
    // to be 0 still gets some room. For (100, 50, 25) at 1e-5 each may be off by 1e-3. The 1e-6
    // floor keeps the tolerance above zero when black is expected.
    float const tolerance = relative * std::max(1e-6f, expected.maxComponent());
    EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
}

bool isFinite(Rgb const& c) {
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b);
}

// ---- Parameters, defaults and export ----

TEST(SkyShaderTest, DefaultsAreTheHosekWilkieSkyAtTurbidity2_5) {
    SkyShader byDefault;
    byDefault.init(nullptr, nullptr);
    SkyShader const spelledOut = initialised(SkyParams(), Sun());
    // These shaders each differ from the defaults in one setting. They guard against a comparison
    // that would hold for whatever parameters, and since the default ground is lit by the sky,
    // even the direction at 2.0 below the horizon must differ.
    SkyParams turbid;
    turbid.turbidity = 3.f;
    SkyShader const others[] = {initialised(withModel(0), Sun()), initialised(turbid, Sun())};
    for (Dir const& d : {polar(0.0, 0.0), polar(1.0, 0.5), polar(1.5, 2.0), polar(2.0, 1.0)}) {
        Rgb const value = byDefault.evalSky(d);
        EXPECT_EQ(value, spelledOut.evalSky(d));
        EXPECT_TRUE(isFinite(value));
        for (SkyShader const& other : others) {
            EXPECT_FALSE(other.evalSky(d) == value) << d.x << " " << d.y << " " << d.z;
        }
    }
    // No samples means black, not a division by zero.
    EXPECT_EQ(byDefault.avgSunColor(0), Rgb());

    XmlWriterNode node("map", String());
    byDefault.exportMap(node);
    EXPECT_EQ(wide(node.toString(false)), "<map class=\"Sky\" originalMapClass=\"SkyShader\"/>");
}

TEST(SkyShaderTest, ExportWritesWhatDiffersFromTheDefaults) {
    struct Case {
        char const* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*change)(SkyParams&);
        char const* children;
    };
    Case const cases[] = {
        {"gradient fields and model are never written",
         [](SkyParams& p) {
             p.model = 1;
             p.zenithColor = Rgb(1.f);
             p.sunGlowIntensity = 3.f;
             p.sunTemperatureExponent = 1.f;
         },
         ""},
        {"multiplier", [](SkyParams& p) { p.multiplier = 2.5f; }, "<multiplier>2.5</multiplier>"},
        {"NaN counts as different", [](SkyParams& p) { p.horizonBlur = NaN; }, "<horizonBlur>nan</horizonBlur>"},
        {"one ground channel", [](SkyParams& p) { p.groundColor.b = 0.5f; },
         "<groundColor>0.25 0.25 0.5</groundColor>"},
        {"turbidity out of range is written as given",
         [](SkyParams& p) {
             p.turbidity = 12.f;
             p.skyAffectGround = false;
         },
         "<skyAffectGround>false</skyAffectGround><turbidity>12</turbidity>"},
        {"all in order",
         [](SkyParams& p) {
             p.turbidity = 0.5f;
             p.skyAffectGround = false;
             p.groundColor = Rgb(0.1f, 0.2f, 0.3f);
             p.horizonBlur = 0.f;
             p.multiplier = 0.f;
         },
         "<multiplier>0</multiplier><horizonBlur>0</horizonBlur><groundColor>0.1 0.2 0.3</groundColor>"
         "<skyAffectGround>false</skyAffectGround><turbidity>0.5</turbidity>"},
    };
    for (Case const& c : cases) {
        // Model 0 is not the default either, so every case also shows that the model is left out
        // of the export.
        SkyParams params = withModel(0);
        c.change(params);
        SkyShader shader;
        // Some cases have a turbidity out of range, which makes init print a warning. It is
        // captured and dropped to keep the test output readable. Each capture must be ended before
        // the next begins.
        testing::internal::CaptureStderr();
        shader.init(&params, nullptr);
        testing::internal::GetCapturedStderr();
        XmlWriterNode node("map", String());
        shader.exportMap(node);
        // Without children the element closes itself, so an empty string selects the short form.
        std::string const expected = std::string("<map class=\"Sky\" originalMapClass=\"SkyShader\"") +
                                     (*c.children ? std::string(">") + c.children + "</map>" : std::string("/>"));
        EXPECT_EQ(wide(node.toString(false)), expected) << c.name;
    }
}

TEST(SkyShaderTest, TurbidityOutsideTheModelRangeIsClampedWithAWarning) {
    struct Case {
        float given;
        float used;
        bool warned;
    };
    // Values beyond the range go to its nearer end, and NaN, which has no nearer end, goes to the
    // default 2.5. The ends 1 and 10 belong to the range and give no warning.
    Case const cases[] = {{12.f, 10.f, true}, {0.5f, 1.f, true}, {-3.f, 1.f, true}, {NaN, 2.5f, true},
                          {10.f, 10.f, false}, {1.f, 1.f, false}};
    // Fetching the model's data throws when it cannot be had. In that case the model 2 cases are
    // skipped and the others still run.
    bool const withData = [] {
        try {
            HosekWilkieData::get();
            return true;
        } catch (Exception const&) {
            return false;
        }
    }();
    for (int const model : {0, 2}) {
        if (model == 2 && !withData) {
            continue;
        }
        for (Case const& c : cases) {
            SkyParams given = withModel(model);
            given.turbidity = c.given;
            SkyParams used = given;
            // Apart from the turbidity both parameter sets are the same, so the two skies must
            // agree exactly and not just closely.
            used.turbidity = c.used;
            Sun const sun = sunAt(0.7);
            testing::internal::CaptureStderr();
            SkyShader const clamped = initialised(given, sun);
            // The capture ends before the reference shader is initialised, so the text can come
            // only from the given turbidity.
            std::string const warning = testing::internal::GetCapturedStderr();
            SkyShader const reference = initialised(used, sun);
            EXPECT_EQ(warning.find("turbidity") != std::string::npos, c.warned) << c.given << ": " << warning;
            for (Dir const& d : {polar(0.2, 0.0), polar(1.2, 2.0), polar(2.5, 1.0)}) {
                Rgb const value = clamped.evalSky(d);
                EXPECT_TRUE(isFinite(value)) << "model " << model << " turbidity " << c.given;
                EXPECT_EQ(value, reference.evalSky(d)) << "model " << model << " turbidity " << c.given;
            }
        }
    }
}

// ---- Ground and horizon ----

TEST(SkyShaderTest, GroundBelowTheBandAndBlendAcrossIt) {
    for (int const model : {0, 1}) {
        SkyParams params = withModel(model);
        // With the ground not taken from the sky, its radiance depends on the parameters alone and
        // can be written down below.
        params.skyAffectGround = false;
        params.multiplier = 2.f;
        params.groundColor = Rgb(0.1f, 0.2f, 0.3f);
        Sun const sun = sunAt(0.6, 1.0);
        SkyShader const shader = initialised(params, sun);
        // The multiplier applies to the ground as well: red is 2 * 0.1 * 20 = 4, and the whole
        // colour (4, 8, 12).
        Rgb const ground = 2.f * Rgb(0.1f, 0.2f, 0.3f) * 20.f;
        for (Dir const& d : {Dir(0.f, 0.f, -1.f), normalize(Dir(1.f, 0.f, -0.2f)), polar(1.7, 3.0)}) {
            expectRgbNear(shader.evalSky(d), ground, 1e-6f, "below the band, model " + std::to_string(model));
        }

        // At the horizon the band is half ground, half the sky seen from just above the horizon.
        SkyParams sharp = params;
        sharp.horizonBlur = 0.f;
        SkyShader const sharpShader = initialised(sharp, sun);
        Dir const horizon(0.f, 1.f, 0.f);
        // The sharp shader shows ground at z = 0 itself, so the sky is sampled slightly above, at
        // z near 0.001. That small shift is why the comparison below allows 2e-3.
        Rgb const sky = sharpShader.evalSky(normalize(Dir(0.f, 1.f, 0.001f)));
        expectRgbNear(shader.evalSky(horizon), 0.5f * ground + 0.5f * sky, 2e-3f,
                      "half way, model " + std::to_string(model));

        // Without a band, z = 0 is ground and any z above is sky alone, whatever the ground.
        EXPECT_EQ(sharpShader.evalSky(horizon), ground);
        SkyParams otherGround = sharp;
        otherGround.groundColor = Rgb(0.9f, 0.f, 0.5f);
        Dir const justAbove = normalize(Dir(0.f, 1.f, 1e-5f));
        EXPECT_EQ(sharpShader.evalSky(justAbove), initialised(otherGround, sun).evalSky(justAbove));
    }
}

TEST(SkyShaderTest, GroundFromTheSkyIrradianceAndTheSun) {
    Rgb const color(1000.f, 800.f, 600.f);
    for (int const model : {0, 1}) {
        SkyParams params = withModel(model);
        params.groundColor = Rgb(0.5f, 0.25f, 0.1f);
        for (Dir const& dirTo : {normalize(Dir(0.6f, 0.f, 0.8f)), normalize(Dir(0.6f, 0.f, -0.8f))}) {
            Sun sun;
            sun.dirTo = dirTo;
            sun.color = color;
            // The two suns differ only in being active, so subtracting their grounds cancels the
            // part lit by the sky and leaves the sun's share.
            Sun active = sun;
            active.active = true;
            Rgb const without = initialised(params, sun).evalSky(Dir(0.f, 0.f, -1.f));
            Rgb const with = initialised(params, active).evalSky(Dir(0.f, 0.f, -1.f));
            EXPECT_TRUE(isFinite(without));
            EXPECT_GT(without.g, 0.f);
            // The disc is not drawn (separate light) but still lights the ground, by its z.
            Rgb const sunTerm = 2.f * color * (1.f - sunCosRadius(active)) * dirTo.z * params.groundColor;
            expectRgbNear(with - without, sunTerm, 1e-3f, "model " + std::to_string(model));
            EXPECT_EQ(with.r < without.r, dirTo.z < 0.f);
        }
    }
}

// ---- The three skies ----

struct PerezRow {
    double slope;
    double offset;
};
// A to E of x, y and Y as slope * T + offset.
PerezRow const PEREZ_X[5] = {{-0.0193, -0.2592}, {-0.0665, 0.0008}, {-0.0004, 0.2125}, {-0.0641, -0.8989}, {-0.0033, 0.0452}};
PerezRow const PEREZ_Y[5] = {{-0.0167, -0.2608}, {-0.0950, 0.0092}, {-0.0079, 0.2102}, {-0.0441, -1.6537}, {-0.0109, 0.0529}};
PerezRow const PEREZ_LUM[5] = {{0.1787, -1.4630}, {-0.3554, 0.4275}, {-0.0227, 5.3251}, {0.1206, -2.5771}, {-0.0670, 0.3703}};

// Evaluates (1 + A exp(B / cos theta)) (1 + C exp(D gamma) + E cos^2 gamma), with gamma the angle
// between view and sun. Theta must stay below pi / 2, where the division by the cosine breaks
// down. The value has meaning only relative to the one at the zenith.
double perez(PerezRow const (&rows)[5], double const t, double const theta, double const gamma) {
    double c[5];
    for (int i = 0; i < 5; ++i) {
        // For A of the luminance at turbidity 3 this gives 0.1787 * 3 - 1.4630 = -0.9269.
        c[i] = rows[i].slope * t + rows[i].offset;
    }
    return (1.0 + c[0] * std::exp(c[1] / std::cos(theta))) *
           (1.0 + c[2] * std::exp(c[3] * gamma) + c[4] * std::cos(gamma) * std::cos(gamma));
}

// Each matrix row is a cubic in the sun's zenith angle, and the three results are the coefficients
// of a quadratic in the turbidity. With the sun at the zenith only the last column counts: for x
// at turbidity 2 that is 2 * 0.00394 + 0.25886 = 0.26674.
double zenithChromaticity(double const (&m)[3][4], double const t, double const thetaSun) {
    double const g[4] = {thetaSun * thetaSun * thetaSun, thetaSun * thetaSun, thetaSun, 1.0};
    double rows[3] = {};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 4; ++k) {
            rows[r] += m[r][k] * g[k];
        }
    }
    return t * t * rows[0] + t * rows[1] + rows[2];
}

TEST(SkyShaderTest, PreethamSkyFollowsThePublishedModel) {
    double const zenithX[3][4] = {{0.00166, -0.00375, 0.00209, 0.0},
                                  {-0.02903, 0.06377, -0.03202, 0.00394},
                                  {0.11693, -0.21196, 0.06052, 0.25886}};
    double const zenithY[3][4] = {{0.00275, -0.00610, 0.00317, 0.0},
                                  {-0.04214, 0.08970, -0.04153, 0.00516},
                                  {0.15346, -0.26756, 0.06670, 0.26688}};
    struct Case {
        double turbidity;
        double thetaSun;
        double theta;
        double phi;
    };
    // The first case looks at the zenith, where the view-to-zenith ratio is 1 and the zenith
    // formulas are tested alone. The others vary the side of the sky relative to the sun, and the
    // last puts the sun itself at the zenith.
    Case const cases[] = {
        {3.0, PI / 6, 0.0, 0.0}, {3.0, PI / 6, PI / 3, PI / 2}, {2.0, 1.2, 1.4, 0.3},
        {6.0, 0.4, 0.9, PI}, {9.5, 1.5, 0.5, 1.0}, {2.0, 0.0, 1.0, 0.0},
    };
    for (Case const& c : cases) {
        SkyParams params = withModel(0);
        params.turbidity = float(c.turbidity);
        params.skyAffectGround = false;
        params.multiplier = 1.5f;
        Sun const sun = sunAt(c.thetaSun);
        Rgb const rgb = initialised(params, sun).evalSky(polar(c.theta, c.phi));
        // The shader returns linear RGB, while the model is stated as chromaticity x, y and
        // luminance Y, so the result is taken back to XYZ before comparing.
        Float4 const xyz = linRGB2XYZMatrix.transformPoint(rgb.toFloat4());
        double const sum = double(xyz[0]) + xyz[1] + xyz[2];

        double const t = c.turbidity;
        double const chi = (4.0 / 9.0 - t / 120.0) * (PI - 2.0 * c.thetaSun);
        // For turbidity 3 and the sun at pi / 6, chi is about 0.878 and its tangent about 1.206,
        // which gives a zenith luminance of about 10.4.
        double const zenithLum = (4.0453 * t - 4.9710) * std::tan(chi) - 0.2155 * t + 2.4192;
        // The sun stands at azimuth 0, so phi is already the azimuth difference that the spherical
        // law of cosines asks for.
        double const gamma =
            std::acos(std::cos(c.theta) * std::cos(c.thetaSun) + std::sin(c.theta) * std::sin(c.thetaSun) * std::cos(c.phi));
        // Dividing by the value for a view at the zenith, where the angle to the sun equals
        // thetaSun, makes the factor 1 there.
        auto const relative = [&](PerezRow const (&rows)[5]) {
            return perez(rows, t, c.theta, gamma) / perez(rows, t, 0.0, c.thetaSun);
        };
        double const x = zenithChromaticity(zenithX, t, c.thetaSun) * relative(PEREZ_X);
        double const y = zenithChromaticity(zenithY, t, c.thetaSun) * relative(PEREZ_Y);
        // The multiplier 1.5 scales the luminance only; x and y are ratios and stay as they are.
        double const luminance = 1.5 * zenithLum * relative(PEREZ_LUM);

        std::string const what = "T " + std::to_string(t) + " sun " + std::to_string(c.thetaSun) + " view " +
                                 std::to_string(c.theta) + " " + std::to_string(c.phi);
        EXPECT_NEAR(xyz[1], luminance, 2e-3 * luminance) << what;
        EXPECT_NEAR(xyz[0] / sum, x, 1e-3) << what;
        EXPECT_NEAR(xyz[1] / sum, y, 1e-3) << what;
    }
}

TEST(SkyShaderTest, GradientSkyBetweenZenithAndHorizonWithTheSunGlow) {
    SkyParams params = withModel(1);
    params.skyAffectGround = false;
    Sun dark;
    dark.dirTo = Dir(0.f, 0.f, 1.f);
    Sun red = dark;
    red.color = Rgb(1.f, 0.f, 0.f);
    SkyShader const plain = initialised(params, dark);
    SkyShader const glowing = initialised(params, red);

    // The sun is at the zenith, so a view with z = 0.29 is acos(0.29), about 1.277 radians, away
    // from it. The narrow glow has fallen there from 5 to about 0.276.
    float const lowGlow = std::exp(-2.27f * std::acos(0.29f)) * 5.f;
    struct Case {
        char const* name;
        SkyShader const* shader;
        Dir direction;
        Rgb expected;
    };
    // Towards the sun the glows add up to 0.2 + 5 = 5.2, so red is scaled by 1 + 5.2 * 3 = 16.6.
    // At z = 0.29 they are about 0.017 + 0.276, which makes the red factor about 1.88. Green and
    // blue keep the factor 1.
    Case const cases[] = {
        // A black sun has no tint: the glow factor is 1.
        {"zenith", &plain, Dir(0.f, 0.f, 1.f), 12.f * params.zenithColor},
        {"horizon colour up to z = 0.29", &plain, normalize(Dir(std::sqrt(1.f - 0.29f * 0.29f), 0.f, 0.29f)),
         12.f * params.horizonColor},
        // The tint of a red sun at saturation 1 is (3, 0, 0); both glows are full towards the sun.
        {"towards a red sun", &glowing, Dir(0.f, 0.f, 1.f),
         12.f * Rgb(1.f + 5.2f * 3.f, 1.f, 1.f) * params.zenithColor},
        {"the narrow glow away from the sun", &glowing, Dir(std::sqrt(1.f - 0.29f * 0.29f), 0.f, 0.29f),
         12.f * Rgb(1.f + (0.29f * 0.29f * 0.2f + lowGlow) * 3.f, 1.f, 1.f) * params.horizonColor},
    };
    for (Case const& c : cases) {
        expectRgbNear(c.shader->evalSky(c.direction), c.expected, 1e-4f, c.name);
    }
}

TEST(SkyShaderTest, HosekWilkieSkyIsTheTristimulusModelAndNeverNegative) {
    // Black ground: the model's albedo is 0 in every channel. No band: the sky alone down to the
    // horizon.
    SkyParams params;
    params.groundColor = Rgb(0.f);
    params.skyAffectGround = false;
    params.horizonBlur = 0.f;
    float const elevation = 0.5f;
    SkyShader const shader = initialised(params, sunAt(PI / 2 - elevation));
    ArHosekSkyModelState state{};
    // The reference state must repeat what the shader was given: the default turbidity 2.5, an
    // albedo of 0 per channel, and the elevation, which is pi / 2 minus the zenith angle passed to
    // sunAt.
    arhosek_xyz_skymodelstate_init(state, 2.5f, 0.f, 0.f, 0.f, elevation);
    for (Dir const& d : {polar(0.1, 0.0), polar(1.0, 1.0), polar(1.5, 3.0)}) {
        float const gamma = std::acos(dot(d, sunAt(PI / 2 - elevation).dirTo));
        Float4 const xyz(arhosek_tristim_skymodel_radiance_cosTheta(state, d.z, gamma, 0),
                         arhosek_tristim_skymodel_radiance_cosTheta(state, d.z, gamma, 1),
                         arhosek_tristim_skymodel_radiance_cosTheta(state, d.z, gamma, 2), 0.f);
        expectRgbNear(shader.evalSky(d), Rgb::fromFloat4(XYZ2linRGBMatrix.transformPoint(xyz)), 1e-4f, "tristimulus");
    }

    // Steps of 1.5 are exact in float, so the loop does reach 10 and both ends of the turbidity
    // range are covered. The elevations likewise run from the horizon to the zenith.
    for (float turbidity = 1.f; turbidity <= 10.f; turbidity += 1.5f) {
        for (float sunElevation = 0.f; sunElevation <= 90.f; sunElevation += 15.f) {
            SkyParams p;
            p.turbidity = turbidity;
            p.groundColor = Rgb(0.8f, 0.1f, 0.f);
            SkyShader const sky = initialised(p, sunAt(PI / 2 - sunElevation * PI / 180));
            for (double theta = 0.0; theta <= PI; theta += PI / 24) {
                for (double phi = 0.0; phi < 2 * PI; phi += PI / 6) {
                    Rgb const value = sky.evalSky(polar(theta, phi));
                    // The finiteness check is needed beside the signs because positive infinity
                    // would pass them. An assertion ends the test at the first bad direction
                    // instead of reporting thousands.
                    ASSERT_TRUE(isFinite(value) && value.r >= 0.f && value.g >= 0.f && value.b >= 0.f)
                        << "turbidity " << turbidity << " elevation " << sunElevation << " view " << theta << " "
                        << phi;
                }
            }
        }
    }
}

TEST(SkyShaderTest, UnknownModelStopsAndAFailedInitChangesNothing) {
    SkyParams broken = withModel(3);
    // With a fixed ground colour init has no reason to evaluate the sky, so the unknown model goes
    // unnoticed until a direction or the sun colour is asked for.
    broken.skyAffectGround = false;
    SkyShader shader = initialised(broken, Sun());
    EXPECT_NE(messageOf([&] { shader.evalSky(Dir(0.f, 0.f, 1.f)); }).find("STOP@"), std::string::npos);
    EXPECT_NE(messageOf([&] { shader.evalSky(Dir(0.f, 0.f, -1.f)); }).find("STOP@"), std::string::npos);
    EXPECT_NE(messageOf([&] { shader.avgSunColor(4); }).find("STOP@"), std::string::npos);

    SkyParams fine = withModel(1);
    // A value other than the default, so that the export below can tell these parameters from
    // those of the failed init.
    fine.horizonBlur = 0.3f;
    shader.init(&fine, nullptr);
    Dir const d = polar(1.4, 0.0);
    Rgb const before = shader.evalSky(d);
    EXPECT_TRUE(isFinite(before));

    // With the ground taken from the sky, init itself fails; the shader keeps its sky.
    broken.skyAffectGround = true;
    EXPECT_NE(messageOf([&] { shader.init(&broken, nullptr); }).find("STOP@"), std::string::npos);
    EXPECT_EQ(shader.evalSky(d), before);
    XmlWriterNode node("map", String());
    // The sky alone would not show whether the stored parameters were overwritten. The broken set
    // has the default blur, so a half-finished init would lose this element.
    shader.exportMap(node);
    EXPECT_EQ(wide(node.toString(false)),
              "<map class=\"Sky\" originalMapClass=\"SkyShader\"><horizonBlur>0.3</horizonBlur></map>");
}

// ---- The sun ----

TEST(SkyShaderTest, DiscIsDrawnOnlyForAnActiveSunWithoutItsOwnLight) {
    Rgb const color(100.f, 50.f, 25.f);
    Sun sun = sunAt(0.8, 2.0);
    sun.color = color;
    sun.active = true;
    sun.separateLight = false;
    float const radius = Sun::PROJECTED_HALF_ANGLE;
    struct Case {
        char const* name;
        bool active;
        bool separateLight;
        double offset;
        bool drawn;
    };
    Case const cases[] = {
        {"centre", true, false, 0.0, true},
        {"inside the rim", true, false, 0.9 * radius, true},
        {"outside the rim", true, false, 1.2 * radius, false},
        {"separate light", true, true, 0.0, false},
        {"inactive", false, false, 0.0, false},
    };
    for (int const model : {0, 1}) {
        SkyParams params = withModel(model);
        params.skyAffectGround = false;
        for (Case const& c : cases) {
            Sun s = sun;
            s.active = c.active;
            s.separateLight = c.separateLight;
            // The same sun with a light of its own has no disc drawn. Subtracting its sky removes
            // the background, including the glow in the gradient model, and leaves the disc alone.
            Sun hidden = s;
            hidden.separateLight = true;
            // Moving along the zenith angle at the sun's azimuth makes the angular distance from
            // its centre equal to the offset.
            Dir const d = polar(0.8 + c.offset, 2.0);
            Rgb const expectedDisc = c.drawn ? color : Rgb();
            expectRgbNear(initialised(params, s).evalSky(d) - initialised(params, hidden).evalSky(d), expectedDisc,
                          1e-5f, c.name);
        }
    }

    // Below the horizon the disc lies over the ground.
    SkyParams params = withModel(1);
    params.skyAffectGround = false;
    Sun low = sun;
    low.dirTo = polar(2.5, 0.0);
    SkyShader const shader = initialised(params, low);
    // The fixed ground has one colour in all directions below the band, so looking straight down
    // gives what lies behind the disc.
    expectRgbNear(shader.evalSky(low.dirTo), shader.evalSky(Dir(0.f, 0.f, -1.f)) + color, 1e-6f, "over the ground");
}

TEST(SkyShaderTest, TexturedDiscLooksUpItsTexture) {
    Sun sun = sunAt(1.0, 0.5);
    sun.active = true;
    sun.separateLight = false;
    sun.textured = true;
    sun.sizeMult = 2.f;
    sun.texture.resize(Pixel(3, 3));
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Each texel gets its own grey, and swapped axes show up: (1, 0) holds 11 but (0, 1)
            // holds 2. The 1 added keeps texel (0, 0) from being black like a missing disc.
            sun.texture(i, j) = Rgb(float(10 * i + j + 1));
        }
    }
    SkyParams params = withModel(1);
    params.skyAffectGround = false;
    Sun hidden = sun;
    hidden.separateLight = true;
    SkyShader const drawn = initialised(params, sun);
    SkyShader const plain = initialised(params, hidden);
    float const r = 2.f * Sun::PROJECTED_HALF_ANGLE;
    struct Case {
        char const* name;
        double dTheta;
        double dPhi;
        // Three texels span the disc from -r to r, so an offset of 0.6 r lands at (0.6 + 1) / 2 *
        // 3 = 2.4, in texel 2, and -0.6 r at 0.6, in texel 0.
        Pixel texel;
    };
    // The disc spans the texture: the zenith angle runs along the rows, the azimuth (stretched by
    // sin thetaS) along the columns.
    Case const cases[] = {
        {"centre", 0.0, 0.0, Pixel(1, 1)},
        {"higher", -0.6 * r, 0.0, Pixel(1, 0)},
        {"lower", 0.6 * r, 0.0, Pixel(1, 2)},
        {"to larger azimuth", 0.0, 0.6 * r / std::sin(1.0), Pixel(2, 1)},
        {"to smaller azimuth", 0.0, -0.6 * r / std::sin(1.0), Pixel(0, 1)},
    };
    for (Case const& c : cases) {
        Dir const d = polar(1.0 + c.dTheta, 0.5 + c.dPhi);
        // A direction that missed the disc would make the texel checks below meaningless, so the
        // test stops here.
        ASSERT_GT(dot(d, sun.dirTo), sunCosRadius(sun)) << c.name;
        EXPECT_EQ(sunTexel(sun, Pixel(3, 3), d), c.texel) << c.name;
        expectRgbNear(drawn.evalSky(d) - plain.evalSky(d), sun.texture(c.texel.x, c.texel.y), 1e-5f, c.name);
    }

    // The azimuth wraps: a sun just above azimuth 0 seen from just below 2pi.
    Sun wrapped = sun;
    wrapped.dirTo = polar(1.0, 0.001);
    // Taken plainly, the azimuths differ by almost 2 pi. Wrapped, the difference is the same small
    // negative step as in the smaller azimuth case, hence column 0 again.
    EXPECT_EQ(sunTexel(wrapped, Pixel(3, 3), polar(1.0, 2 * PI - 0.6 * r / std::sin(1.0) + 0.001)), Pixel(0, 1));

    // An empty texture draws nothing.
    Sun empty = sun;
    empty.texture.resize(Pixel(0, 0));
    SkyShader const emptyShader = initialised(params, empty);
    EXPECT_EQ(emptyShader.evalSky(sun.dirTo), plain.evalSky(sun.dirTo));
}

TEST(SkyShaderTest, GradientSunColourIsABlackBodyReddeningTowardsTheHorizon) {
    SkyParams const params = withModel(1);
    auto const colourAt = [&](double const theta) { return initialised(params, sunAt(theta)).avgSunColor(1); };
    Rgb const zenith = colourAt(0.0);
    Rgb const low = colourAt(1.4);
    // The colour is scaled so that its largest channel reaches 1,950,000 at whatever temperature;
    // only the ratios between channels change with the sun's height.
    float const peak = 10000.f * 130.f * 3.f / 2.f;
    for (Rgb const& c : {zenith, low}) {
        EXPECT_NEAR(c.maxComponent(), peak, peak * 1e-6f);
    }
    EXPECT_GT(low.r / low.b, zenith.r / zenith.b);
    // The horizon's 2800 K holds below it too instead of running off to negative temperatures.
    Rgb const horizon = colourAt(PI / 2);
    expectRgbNear(colourAt(2.5), horizon, 1e-6f, "below the horizon");
    expectRgbNear(colourAt(PI), horizon, 1e-6f, "nadir");
    EXPECT_TRUE(isFinite(colourAt(PI)));
}

TEST(SkyShaderTest, SolarSunColourIsRepeatableAndReddensTowardsTheHorizon) {
    for (int const model : {0, 2}) {
        SkyShader const high = initialised(withModel(model), sunAt(0.2));
        EXPECT_EQ(high.avgSunColor(0), Rgb());
        EXPECT_EQ(high.avgSunColor(-5), Rgb());
        Rgb const first = high.avgSunColor(16);
        // Equality is exact: a second call with the same count must not depend on random state
        // left by the first.
        EXPECT_EQ(high.avgSunColor(16), first);
        EXPECT_TRUE(isFinite(first));
        EXPECT_GT(first.b, 0.f);
        EXPECT_GT(first.g, 1000.f);
        Rgb const low = initialised(withModel(model), sunAt(1.5)).avgSunColor(16);
        // The ratio of red to blue compares hue apart from brightness, which drops as well and is
        // checked on its own.
        EXPECT_GT(low.r / low.b, first.r / first.b) << "model " << model;
        EXPECT_LT(low.g, first.g) << "model " << model;
    }
    // Both solar skies share the spectral model.
    EXPECT_EQ(initialised(withModel(0), sunAt(0.5)).avgSunColor(8), initialised(withModel(2), sunAt(0.5)).avgSunColor(8));
}

TEST(SkyShaderTest, SunTextureIsTheLimbDarkenedDisc) {
    // An odd size puts a texel exactly at the centre, at index 16.
    constexpr int SIZE = 33;
    Sun sun = sunAt(0.9, 4.0);
    sun.sizeMult = 3.f;
    sun.texture.resize(Pixel(SIZE, SIZE));
    SkyShader const shader = initialised(SkyParams(), sun);
    shader.evalSunTexture(sun.texture);

    Rgb const centre = sun.texture(SIZE / 2, SIZE / 2);
    EXPECT_GT(centre.g, 1000.f);
    // The centre texel is what the textured disc shows straight towards the sun.
    sun.textured = true;
    EXPECT_EQ(sunDiscRadiance(sun, sun.dirTo), centre);
    // The rim is darker than the centre, and the corners lie outside the disc.
    Rgb const nearRim = sun.texture(SIZE / 2, 2);
    EXPECT_GT(nearRim.g, 0.f);
    EXPECT_LT(nearRim.g, centre.g);
    for (Pixel const corner : {Pixel(0, 0), Pixel(SIZE - 1, 0), Pixel(0, SIZE - 1), Pixel(SIZE - 1, SIZE - 1)}) {
        EXPECT_EQ(sun.texture(corner.x, corner.y), Rgb());
    }
    for (std::int64_t k = 0; k < sun.texture.pixelCount(); ++k) {
        ASSERT_TRUE(isFinite(sun.texture[k]) && sun.texture[k].r >= 0.f) << k;
    }

    // A bitmap of another size than the sun's texture is filled at its own size.
    Bitmap<Rgb, true> other(Pixel(9, 5));
    SkyShader const withoutTexture = initialised(SkyParams(), sunAt(0.9, 4.0));
    withoutTexture.evalSunTexture(other);
    EXPECT_GT(other(4, 2).g, 1000.f);
    EXPECT_EQ(other(0, 0), Rgb());
}

// ---- Copies and threads ----

TEST(SkyShaderTest, CopiesAreIndependent) {
    SkyParams params = withModel(1);
    params.skyAffectGround = false;
    SkyShader original = initialised(params, sunAt(0.3));
    Dir const d = polar(0.5, 1.0);
    Rgb const before = original.evalSky(d);
    SkyShader const copy(original);
    SkyShader assigned;
    assigned = original;
    params.multiplier = 4.f;
    original.init(&params, nullptr);
    // Without this check the two below could pass merely because the second init had no effect.
    EXPECT_FALSE(original.evalSky(d) == before);
    EXPECT_EQ(copy.evalSky(d), before);
    EXPECT_EQ(assigned.evalSky(d), before);
    // Assigning a shader to itself must leave it whole; releasing the old state before copying
    // would lose it.
    assigned = assigned;
    EXPECT_EQ(assigned.evalSky(d), before);
}

TEST(SkyShaderTest, EvaluatesFromManyThreadsAtOnce) {
    SkyParams params = withModel(0);
    Sun sun = sunAt(0.7);
    sun.active = true;
    SkyShader const shader = initialised(params, sun);
    std::vector<Dir> directions;
    std::vector<Rgb> expected;
    for (int k = 0; k < 200; ++k) {
        // The angles run from the zenith to about 2.99 radians, crossing the horizon between k =
        // 104 and 105, so both sky and ground are evaluated concurrently.
        directions.push_back(polar(0.015 * k, 0.1 * k));
        expected.push_back(shader.evalSky(directions.back()));
    }
    // One slot per thread, allocated before any starts, so the counts need no lock and never move.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs. The rest is captured by reference, which holds because all threads are joined
        // before those objects go out of scope.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                for (std::size_t k = 0; k < directions.size(); ++k) {
                    mismatches[t] += !(shader.evalSky(directions[k]) == expected[k]);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

} // namespace
} // namespace Tessra
