/*
 * Checks the sky and sun model in two stages: first its arithmetic on made-up inputs, then its
 * behaviour on the published tables. The cooking tests blend tables of known content, so that a
 * result tells which entries were read and with what weight. The HosekWilkieModelTest tests use
 * the process-wide tables that the state initialisers read as well; a state is initialised first
 * and then passed to the radiance functions. Several of them build their expected values from the
 * lower-level functions, so a fault in cooking is best looked for in the first stage.
 */
#include "renderer/shaders/HosekWilkieSky.h"

#include "renderer/shaders/HosekWilkieData.h"


#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace Tessra {
namespace {

constexpr float PI = 3.1415927f;
constexpr float HALF_PI = 1.5707964f;

// ---- Cooking, on made-up tables whose entries tell their own position ----

// Entry j of a configuration table is j, so that every blend names the entries it read.
std::vector<float> positionalTable(int const size) {
    std::vector<float> table(size);
    for (int j = 0; j < size; ++j) {
        table[j] = static_cast<float>(j);
    }
    return table;
}

// Holds the inputs first, then what they should select. The low block is the integral turbidity
// less 1: 3.25 falls in block 2 with weight 0.75, and block 3 takes the other 0.25. Turbidity 12
// is clamped to 10, which is block 9 with weight 1, and a NaN turbidity counts as 1.
struct CookCase {
    float turbidity;
    float albedo;
    float elevation;
    // The turbidity blocks (0 to 9) with their weights, the albedo weight, and the control point.
    int lowBlock;
    float lowWeight;
    float albedoWeight;
    int controlPoint;
};

// At elevation 0 only control point 0 counts, at pi/2 only control point 5; out-of-range
// turbidity, albedo and elevation are clamped.
CookCase const COOK_CASES[] = {
    {1.f, 0.f, 0.f, 0, 1.f, 0.f, 0},
    {3.25f, 0.3f, 0.f, 2, 0.75f, 0.3f, 0},
    {3.25f, 0.3f, HALF_PI, 2, 0.75f, 0.3f, 5},
    {9.5f, 1.f, HALF_PI, 8, 0.5f, 1.f, 5},
    {10.f, 0.5f, 0.f, 9, 1.f, 0.5f, 0},
    {12.f, 1.5f, 2.f, 9, 1.f, 1.f, 5},
    {0.5f, -0.5f, -0.2f, 0, 1.f, 0.f, 0},
    {std::numeric_limits<float>::quiet_NaN(), 0.25f, 0.f, 0, 1.f, 0.25f, 0},
};

// Σ over the blended blocks of their weight × the entry `offsetInBlock` of each.
float expectedBlend(CookCase const& c, int const turbidityStride, int const albedoStride, int const offsetInBlock) {
    // As an entry equals its index, the sum is the weighted mean of the indices read. For
    // turbidity 3.25 and albedo 0.3, with strides 54 and 540 and offset 0, it is 540 * 0.3 + 54 *
    // (0.75 * 2 + 0.25 * 3) = 283.5.
    float result = 0.f;
    for (int albedoBlock = 0; albedoBlock < 2; ++albedoBlock) {
        float const a = albedoBlock == 0 ? 1.f - c.albedoWeight : c.albedoWeight;
        for (int upper = 0; upper < 2; ++upper) {
            float const w = upper == 0 ? c.lowWeight : 1.f - c.lowWeight;
            // At turbidity 10 the low block is 9 with weight 1; the upper one would be block 10,
            // past the ten blocks of an albedo, and must not count.
            if (w == 0.f) {
                continue;
            }
            result += a * w * static_cast<float>(albedoStride * albedoBlock + turbidityStride * (c.lowBlock + upper) +
                                                 offsetInBlock);
        }
    }
    return result;
}

TEST(HosekWilkieCookingTest, ConfigurationBlendsTheRightBlocks) {
    // 1080 entries are 2 albedos of 10 turbidities of 6 control points of 9 coefficients, which
    // gives the strides 540, 54 and 9. Values reach 1079, where neighbouring floats lie about 1e-4
    // apart, hence the wide tolerance.
    std::vector<float> const table = positionalTable(1080);
    for (CookCase const& c : COOK_CASES) {
        float configuration[9];
        ArHosekSkyModel_CookConfiguration(table.data(), configuration, c.turbidity, c.albedo, c.elevation);
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(configuration[i], expectedBlend(c, 54, 540, 9 * c.controlPoint + i), 2e-3f)
                << "turbidity " << c.turbidity << " albedo " << c.albedo << " elevation " << c.elevation << " i " << i;
        }
    }
}

TEST(HosekWilkieCookingTest, RadianceBlendsTheRightBlocks) {
    // The same layout with one number per control point: 2 * 10 * 6 = 120 entries, with strides 60
    // and 6.
    std::vector<float> const table = positionalTable(120);
    for (CookCase const& c : COOK_CASES) {
        EXPECT_NEAR(ArHosekSkyModel_CookRadianceConfiguration(table.data(), c.turbidity, c.albedo, c.elevation),
                    expectedBlend(c, 6, 60, c.controlPoint), 1e-4f)
            << "turbidity " << c.turbidity << " albedo " << c.albedo << " elevation " << c.elevation;
    }
}

TEST(HosekWilkieCookingTest, ControlPointsFollowTheQuinticBernsteinWeights) {
    // A table that is 1 at one control point and 0 elsewhere reads back that point's weight.
    float const elevation = 0.3f * HALF_PI;
    // The blend runs on the cube root of elevation / (pi/2), not on the ratio itself: 0.3 gives
    // about 0.669. The six weights are the terms of (u + e)^5 with u + e = 1, so they sum to 1.
    float const e = std::cbrt(0.3f);
    float const u = 1.f - e;
    float const weights[6] = {u * u * u * u * u,         5.f * u * u * u * u * e, 10.f * u * u * u * e * e,
                              10.f * u * u * e * e * e, 5.f * u * e * e * e * e, e * e * e * e * e};
    for (int point = 0; point < 6; ++point) {
        std::vector<float> table(120, 0.f);
        table[point] = 1.f;
        EXPECT_NEAR(ArHosekSkyModel_CookRadianceConfiguration(table.data(), 1.f, 0.f, elevation), weights[point], 1e-6f)
            << point;
    }
}

TEST(HosekWilkieRadianceFormulaTest, EachCoefficientPlaysItsPart) {
    struct Case {
        float config[9]; // A B C D E F G H I
        float cosTheta;
        float gamma;
        float expected;
    };
    Case const cases[] = {
        {{0, 0, 2, 0, 0, 0, 0, 0, 0}, 0.5f, 0.7f, 2.f},
        {{1, 0, 1, 0, 0, 0, 0, 0, 0}, 0.5f, 0.7f, 2.f},
        {{2, -0.99f, 1, 0, 0, 0, 0, 0, 0}, 0.98f, 0.7f, 1.f + 2.f * std::exp(-1.f)},
        {{0, 0, 0, 3, -1, 0, 0, 0, 0}, 0.5f, 1.f, 3.f * std::exp(-1.f)},
        {{0, 0, 0, 0, 0, 4, 0, 0, 0}, 0.5f, PI / 3.f, 1.f},
        {{0, 0, 0, 0, 0, 0, 1, 0, 0}, 0.5f, 0.f, 2.f},
        {{0, 0, 0, 0, 0, 0, 1, 0, 0.5f}, 0.5f, 0.f, 16.f},
        {{0, 0, 0, 0, 0, 0, 0, 3, 0}, 0.25f, 0.7f, 1.5f},
    };
    for (Case const& c : cases) {
        ArHosekSkyModelState state{};
        for (int i = 0; i < 9; ++i) {
            state.configs[1][i] = c.config[i];
        }
        state.radiances[1] = 2.f;
        EXPECT_NEAR(arhosek_tristim_skymodel_radiance_cosTheta(state, c.cosTheta, c.gamma, 1), 2.f * c.expected,
                    2e-5f * c.expected);
        // This form takes the angle instead of its cosine and leaves the radiance factor to its
        // caller, so the 2 drops out.
        EXPECT_NEAR(ArHosekSkyModel_GetRadianceInternal(c.config, std::acos(c.cosTheta), c.gamma), c.expected,
                    2e-5f * c.expected);
    }
}

TEST(HosekWilkieBlackbodyTest, FollowsPlancksLaw) {
    struct Case {
        float temperature;
        float lambda;
    };
    Case const cases[] = {{5778.f, 320e-9f}, {5778.f, 560e-9f}, {3000.f, 720e-9f}, {12000.f, 400e-9f}};
    for (Case const& c : cases) {
        // Wavelengths are in metres. Computing in double keeps rounding in the expected value far
        // below the relative tolerance of 1e-4. At 5778 and 560e-9 the exponent is 0.0143878 /
        // 0.0032357, about 4.45.
        double const l = c.lambda;
        double const expected = 3.7417699e-16 / (l * l * l * l * l) / (std::exp(0.0143878 / (l * c.temperature)) - 1.0);
        EXPECT_NEAR(art_blackbody_dd_value(c.temperature, c.lambda), expected, expected * 1e-4)
            << c.temperature << " " << c.lambda;
    }
}

// ---- The model on the published tables ----

class HosekWilkieModelTest : public ::testing::Test {
protected:
    // get() throws when the tables cannot be loaded, so a test of this class then fails here,
    // before its body runs.
    void SetUp() override { mData = &HosekWilkieData::get(); }

    HosekWilkieData const* mData = nullptr;
};

// The view direction at zenith angle theta and azimuth phi, the sun at azimuth 0.
float angleToSun(float const theta, float const phi, float const sunElevation) {
    float const sunTheta = HALF_PI - sunElevation;
    float const c = std::cos(theta) * std::cos(sunTheta) + std::sin(theta) * std::sin(sunTheta) * std::cos(phi);
    // Rounding can push the cosine a little past 1 when the view meets the sun, and acos would
    // then give NaN.
    return std::acos(std::fmax(-1.f, std::fmin(1.f, c)));
}

struct SkyCase {
    float turbidity;
    float albedo;
    float elevation;
    // The fit of the published model dips a little below 0 near the horizon when the sun is on
    // it; there only finiteness is asked.
    bool positive;
};

// Some inputs lie outside the model's range, such as turbidity 25, albedo 3 and elevation 2, and
// have to be clamped. The cases that allow negative values are those with the sun at 0.05 rad or
// lower.
SkyCase const SKY_CASES[] = {
    {1.f, 0.f, 0.2f, true},   {2.f, 0.1f, 0.25f, true},   {3.5f, 0.3f, 0.3f, true},  {6.f, 0.6f, 0.8f, true},
    {9.99f, 1.f, 1.2f, true}, {10.f, 0.5f, HALF_PI, true}, {0.3f, -1.f, 0.5f, true}, {25.f, 3.f, 2.f, true},
    {1.f, 0.f, 0.f, false},   {10.f, 0.f, 0.05f, false},   {6.f, 0.1f, -0.1f, false},
};

bool acceptable(float const value, bool const positive) {
    return std::isfinite(value) && (value > 0.f || !positive);
}

TEST_F(HosekWilkieModelTest, SkyDomeRadianceIsPositiveAndFinite) {
    for (SkyCase const& c : SKY_CASES) {
        ArHosekSkyModelState xyz;
        // The two initialisers order their arguments differently: this one starts with turbidity
        // and ends with elevation, while the spectral one starts with elevation. All are floats,
        // so a swap still compiles.
        arhosek_xyz_skymodelstate_init(xyz, c.turbidity, c.albedo, c.albedo, c.albedo, c.elevation);
        ArHosekSkyModelState spectral;
        arhosekskymodelstate_init(spectral, c.elevation, c.turbidity, c.albedo);
        for (int i = 0; i <= 16; ++i) {
            // The model covers the sky above the horizon: cos theta from 1 down to 0, and a zenith
            // angle just short of pi/2, whose float cosine would be a little below 0.
            float const cosTheta = static_cast<float>(i) / 16.f;
            float const theta = std::fmin(std::acos(cosTheta), 1.57f);
            for (int j = 0; j < 24; ++j) {
                float const phi = 2.f * PI * static_cast<float>(j) / 24.f;
                float const gamma = angleToSun(theta, phi, c.elevation);
                for (int channel = 0; channel < 3; ++channel) {
                    float const value = arhosek_tristim_skymodel_radiance_cosTheta(xyz, cosTheta, gamma, channel);
                    ASSERT_TRUE(acceptable(value, c.positive))
                        << "T " << c.turbidity << " albedo " << c.albedo << " elevation " << c.elevation << " theta "
                        << theta << " phi " << phi << " channel " << channel << ": " << value;
                }
                // Steps of 20 nm alternate between a band, such as 320, and the midpoint of two,
                // such as 340, so interpolated values are checked as well.
                for (float wavelength = 320.f; wavelength <= 720.f; wavelength += 20.f) {
                    float const value = arhosekskymodel_radiance(spectral, theta, gamma, wavelength);
                    ASSERT_TRUE(acceptable(value, c.positive))
                        << "T " << c.turbidity << " elevation " << c.elevation << " theta " << theta << " lambda "
                        << wavelength << ": " << value;
                }
            }
        }
    }
}

TEST_F(HosekWilkieModelTest, SkyIsBrighterNearTheSunThanOppositeIt) {
    for (SkyCase const& c : SKY_CASES) {
        // With the sun at the zenith both views would coincide and sin(theta) would be 0; the
        // limit 1.2 keeps theta at about 0.37 or more.
        float const sunElevation = std::fmin(std::fmax(c.elevation, 0.05f), 1.2f);
        ArHosekSkyModelState xyz;
        arhosek_xyz_skymodelstate_init(xyz, c.turbidity, c.albedo, c.albedo, c.albedo, sunElevation);
        ArHosekSkyModelState spectral;
        arhosekskymodelstate_init(spectral, sunElevation, c.turbidity, c.albedo);
        // Both views at the sun's height above the horizon: 0.1 rad beside it, and behind the viewer.
        float const theta = HALF_PI - sunElevation;
        // A step in azimuth spans sin(theta) times as much on the sky, so the division makes the
        // angle to the sun about 0.1 at any height. The opposite view lies 2 * theta away from it.
        float const nearSun = angleToSun(theta, 0.1f / std::sin(theta), sunElevation);
        float const opposite = angleToSun(theta, PI, sunElevation);
        float const cosTheta = std::cos(theta);
        EXPECT_GT(arhosek_tristim_skymodel_radiance_cosTheta(xyz, cosTheta, nearSun, 1),
                  arhosek_tristim_skymodel_radiance_cosTheta(xyz, cosTheta, opposite, 1))
            << "T " << c.turbidity << " elevation " << sunElevation;
        EXPECT_GT(arhosekskymodel_radiance(spectral, theta, nearSun, 560.f),
                  arhosekskymodel_radiance(spectral, theta, opposite, 560.f))
            << "T " << c.turbidity << " elevation " << sunElevation;
    }
}

TEST_F(HosekWilkieModelTest, InitialisersCookTheirTablesAndClampTheState) {
    ArHosekSkyModelState xyz;
    arhosek_xyz_skymodelstate_init(xyz, 14.f, 0.1f, 0.2f, 1.7f, 0.6f);
    EXPECT_EQ(xyz.turbidity, 10.f);
    EXPECT_EQ(xyz.solarRadius, HOSEK_WILKIE_SOLAR_RADIUS);
    EXPECT_EQ(xyz.elevation, 0.6f);
    float const albedos[3] = {0.1f, 0.2f, 1.f};
    for (int channel = 0; channel < 3; ++channel) {
        float expected[9];
        // The expected values come from the same function with the clamped inputs, so they must
        // agree to the last bit.
        ArHosekSkyModel_CookConfiguration(mData->datasetsXYZ(channel), expected, 10.f, albedos[channel], 0.6f);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(xyz.configs[channel][i], expected[i]) << channel << " " << i;
        }
        EXPECT_EQ(xyz.radiances[channel],
                  ArHosekSkyModel_CookRadianceConfiguration(mData->datasetsXYZRad(channel), 10.f, albedos[channel], 0.6f));
    }

    ArHosekSkyModelState spectral;
    arhosekskymodelstate_init(spectral, 0.4f, 0.2f, 0.25f);
    EXPECT_EQ(spectral.turbidity, 1.f);
    EXPECT_EQ(spectral.solarRadius, HOSEK_WILKIE_SOLAR_RADIUS);
    for (int band = 0; band < 11; ++band) {
        float expected[9];
        ArHosekSkyModel_CookConfiguration(mData->datasets(band), expected, 1.f, 0.25f, 0.4f);
        EXPECT_EQ(spectral.configs[band][8], expected[8]) << band;
        EXPECT_EQ(spectral.radiances[band],
                  ArHosekSkyModel_CookRadianceConfiguration(mData->datasetsRad(band), 1.f, 0.25f, 0.4f));
        // Factors of 1 leave the radiance of the ordinary sun as it is; the alien-world
        // initialiser sets others.
        EXPECT_EQ(spectral.emissionCorrectionFactorSky[band], 1.f);
        EXPECT_EQ(spectral.emissionCorrectionFactorSun[band], 1.f);
    }
}

TEST_F(HosekWilkieModelTest, SpectralRadianceInterpolatesBandsAndEndsAtTheTableRange) {
    ArHosekSkyModelState state;
    arhosekskymodelstate_init(state, 0.5f, 4.f, 0.2f);
    float const theta = 0.9f;
    float const gamma = 0.6f;
    auto const band = [&](int const b) {
        return ArHosekSkyModel_GetRadianceInternal(state.configs[b], theta, gamma) * state.radiances[b];
    };
    EXPECT_FLOAT_EQ(arhosekskymodel_radiance(state, theta, gamma, 320.f), band(0));
    EXPECT_FLOAT_EQ(arhosekskymodel_radiance(state, theta, gamma, 720.f), band(10));
    // The position between bands is (wavelength - 320) / 40: 340 gives 0.5, and 710 gives 9.75, so
    // band 9 weighs 0.25 and band 10 weighs 0.75.
    EXPECT_FLOAT_EQ(arhosekskymodel_radiance(state, theta, gamma, 340.f), 0.5f * (band(0) + band(1)));
    EXPECT_FLOAT_EQ(arhosekskymodel_radiance(state, theta, gamma, 710.f), 0.25f * band(9) + 0.75f * band(10));
    // 319 gives position -0.025 and 721 gives 10.025; cutting off the fraction would yield the
    // valid bands 0 and 10, so the range has to be checked before that. NaN compares false with
    // both limits and must still count as outside.
    for (float const outside : {300.f, 319.f, 721.f, 725.f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(arhosekskymodel_radiance(state, theta, gamma, outside), 0.f) << outside;
        EXPECT_EQ(arhosekskymodel_solar_radiance(state, 0.5f, 0.f, outside), 0.f) << outside;
    }
}

TEST_F(HosekWilkieModelTest, SolarRadiancePicksTurbidityBandAndLimbDarkening) {
    struct Case {
        float turbidity;
        float wavelength;
        int turbIndex; // the turbidity block that alone is used
        int band;      // the band that alone is used
    };
    Case const cases[] = {
        {3.f, 320.f, 2, 0},   // integral turbidity, first band without fraction
        {10.f, 560.f, 9, 6},  // turbidity 10: fully the upper block of the pair 9 and 10
        {1.f, 720.f, 0, 10},  // 720 nm: band 9 with fraction 1
        {25.f, 400.f, 9, 2},  // clamped to 10
    };
    float const elevation = 0.7f;
    float const theta = HALF_PI - elevation;
    for (Case const& c : cases) {
        ArHosekSkyModelState state;
        // The state is made for elevation 0.8 but the sun is viewed at 0.7: solar radiance takes
        // its elevation from theta, not from the state.
        arhosekskymodelstate_init(state, 0.8f, c.turbidity, 0.1f);
        float const direct = arhosekskymodel_sr_internal(state, c.turbIndex, c.band, elevation);
        ASSERT_TRUE(std::isfinite(direct) && direct > 0.f) << direct;
        float const* const ld = mData->limbDarkeningDatasets(c.band);
        float ldSum = 0.f;
        for (int i = 0; i < 6; ++i) {
            // The terms go with powers of a cosine that is 1 at the centre of the disc, so there
            // the factor is the plain sum. With the published 320 nm values that is 0.999986,
            // against 0.087657 for the first term alone.
            ldSum += ld[i];
        }
        // At the centre of the disc every limb-darkening term counts; beyond its rim only the first.
        EXPECT_NEAR(arhosekskymodel_solar_radiance(state, theta, 0.f, c.wavelength), direct * ldSum, 1e-4f * direct)
            << c.turbidity << " " << c.wavelength;
        EXPECT_NEAR(arhosekskymodel_solar_radiance(state, theta, 0.01f, c.wavelength), direct * ld[0], 1e-4f * direct)
            << c.turbidity << " " << c.wavelength;
        // The rim is darker than the centre.
        float const rim = arhosekskymodel_solar_radiance(state, theta, 0.95f * HOSEK_WILKIE_SOLAR_RADIUS, c.wavelength);
        EXPECT_LT(rim, direct * ldSum);
        EXPECT_GT(rim, 0.f);
    }
}

TEST_F(HosekWilkieModelTest, SunIsDimmerNearTheHorizonAndNeverOutOfItsTable) {
    ArHosekSkyModelState state;
    arhosekskymodelstate_init(state, 0.8f, 3.f, 0.1f);
    for (int band = 0; band < 11; ++band) {
        EXPECT_LT(arhosekskymodel_sr_internal(state, 2, band, 0.05f), arhosekskymodel_sr_internal(state, 2, band, 1.f))
            << band;
        // Finiteness alone does not show which table entry an out-of-range elevation selects, so
        // the checks after the loop compare two of them with the end points exactly.
        for (float const elevation : {-0.5f, 0.f, 0.001f, 0.4f, HALF_PI, 2.f, std::numeric_limits<float>::quiet_NaN()}) {
            float const value = arhosekskymodel_sr_internal(state, 2, band, elevation);
            EXPECT_TRUE(std::isfinite(value)) << band << " " << elevation;
        }
    }
    EXPECT_EQ(arhosekskymodel_sr_internal(state, 2, 4, -0.5f), arhosekskymodel_sr_internal(state, 2, 4, 0.f));
    EXPECT_EQ(arhosekskymodel_sr_internal(state, 2, 4, 2.f), arhosekskymodel_sr_internal(state, 2, 4, HALF_PI));
}

TEST_F(HosekWilkieModelTest, AlienWorldScalesSkyAndSunByTheStar) {
    ArHosekSkyModelState sun;
    arhosekskymodelstate_init(sun, 0.6f, 3.f, 0.2f);
    struct Case {
        float intensity;
        float temperature;
    };
    for (Case const c : {Case{1.f, 5778.f}, Case{4.f, 9000.f}, Case{0.25f, 3500.f}}) {
        ArHosekSkyModelState alien;
        arhosekskymodelstate_alienworld_init(alien, 0.6f, c.intensity, c.temperature, 3.f, 0.2f);
        float visibleSun = 0.f;
        float visibleSky = 0.f;
        for (int band = 0; band < 11; ++band) {
            // The factor is the star's blackbody value over the original solar radiance of the
            // band, times a constant. Band 6 is evaluated at (320 + 240) * 1e-9 = 560e-9 m.
            float const expectedSun = art_blackbody_dd_value(c.temperature, (320.f + 40.f * band) * 1e-9f) * 3.19992e-10f /
                                      mData->originalSolarRadianceTable()[band];
            EXPECT_NEAR(alien.emissionCorrectionFactorSun[band], expectedSun, 1e-5f * expectedSun) << band;
            EXPECT_EQ(alien.configs[band][3], sun.configs[band][3]);
            // Bands 2 to 10 are 400 to 720 nm, the nine counted as visible, which is where the 9
            // below comes from.
            if (band >= 2) {
                visibleSun += alien.emissionCorrectionFactorSun[band];
                visibleSky += alien.emissionCorrectionFactorSky[band];
            }
        }
        // The visible sky carries the star's intensity on average.
        EXPECT_NEAR(visibleSky / 9.f, c.intensity, 1e-5f * c.intensity);
        // The area of the disc makes up for its brightness: the radius squared times the mean sun
        // factor equals the intensity times the ordinary radius squared. A mean factor four times
        // the intensity thus halves the radius.
        EXPECT_NEAR(alien.solarRadius, HOSEK_WILKIE_SOLAR_RADIUS * std::sqrt(c.intensity * 9.f / visibleSun),
                    1e-6f * alien.solarRadius);
    }
}

TEST_F(HosekWilkieModelTest, TablesAreSharedByAllThreads) {
    // All eight slots exist up front, so each thread writes its own element without a lock and
    // nothing moves under the captured reference.
    std::vector<HosekWilkieData const*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &HosekWilkieData::get(); });
    }
    // Joining must come before the reads: it makes the threads' writes visible here, and
    // destroying a thread that is still joinable ends the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (HosekWilkieData const* data : seen) {
        EXPECT_EQ(data, mData);
    }
}

} // namespace
} // namespace Tessra
