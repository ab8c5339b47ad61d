/*
 * Follows colour mapping from the settings to the lookup table. Settings are read into
 * PostProcessData, ColorMapping derives its constants from that and maps colours exactly, and
 * ColorLut samples such a mapping into a table whose results must stay close to it. A ColorLut is
 * empty until init is called, so each table test does that before reading entries or mapping
 * colours. Many checks read members of the mapping and the table directly, so they pin the
 * constants as well as the mapped colours.
 */
#include "renderer/colorMapping/ColorMapping.h"

#include "renderer/frameBuffer/ColorLut.h"
#include "renderer/colorMapping/PostProcessData.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/MapSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// GoogleTest takes ownership of the environment, so nothing deletes it here. The global
// initialiser registers it before RUN_ALL_TESTS, which sets it up ahead of the first test.
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

using Property = Abstract::Settings::Property;

float const NAN_F = std::numeric_limits<float>::quiet_NaN();

// Defaults exist twice, in the settings and in the members of PostProcessData, and the two have to
// agree. The literals also catch a change made to both.
TEST(PostProcessDataTest, SettingsAtTheirDefaultsGiveTheDefaultData) {
    MapSettings const settings;
    PostProcessData const data = settings.getPostProcessData();
    PostProcessData const defaults;
    EXPECT_EQ(data.gamma, defaults.gamma);
    EXPECT_EQ(data.highlightCompression, defaults.highlightCompression);
    EXPECT_EQ(data.colorTemp, defaults.colorTemp);
    EXPECT_EQ(data.contrast, defaults.contrast);
    EXPECT_EQ(data.tint.r, 1.f);
    EXPECT_EQ(data.tint.b, 1.f);
    EXPECT_FALSE(data.usePhotographic);
    EXPECT_EQ(data.fStop, 16.f);
    EXPECT_EQ(data.shutterTime, 1.f / 50.f);
    EXPECT_EQ(data.iso, 100.f);
    EXPECT_EQ(data.simpleExposure, 0.f);
    EXPECT_EQ(data.denoiseBlendAmount, 1.f);
}

TEST(PostProcessDataTest, ReadsEverySettingAndKeepsTheTintAboveZero) {
    MapSettings settings;
    settings.setValue<SettingId::ColorMapGamma>(1.8f);
    settings.setValue<SettingId::ColorMapHighlightCompression>(2.f);
    settings.setValue<SettingId::ColorMapColorTemp>(3000.f);
    settings.setValue<SettingId::ColorMapContrast>(3.f);
    // Red 0 and blue -1 are both raised to 1e-6, while green 0.5 passes unchanged.
    settings.setValue<SettingId::ColorMapTint>(Float4(0.f, 0.5f, -1.f, 0.f));
    settings.setValue<SettingId::ColorMapUsePhotographic>(true);
    settings.setValue<SettingId::ColorMapFStop>(8.f);
    // The setting is the reciprocal of the time: 125 is stored as a shutterTime of 1 / 125 =
    // 0.008.
    settings.setValue<SettingId::ColorMapShutterSpeed>(125.f);
    settings.setValue<SettingId::ColorMapIso>(400.f);
    settings.setValue<SettingId::ColorMapSimpleExposure>(-2.f);
    settings.setValue<SettingId::DenoiseBlendAmount>(0.25f);
    PostProcessData const data = settings.getPostProcessData();
    EXPECT_EQ(data.gamma, 1.8f);
    EXPECT_EQ(data.highlightCompression, 2.f);
    EXPECT_EQ(data.colorTemp, 3000.f);
    EXPECT_EQ(data.contrast, 3.f);
    EXPECT_EQ(data.tint.r, 1e-6f);
    EXPECT_EQ(data.tint.g, 0.5f);
    EXPECT_EQ(data.tint.b, 1e-6f);
    EXPECT_TRUE(data.usePhotographic);
    EXPECT_EQ(data.fStop, 8.f);
    EXPECT_EQ(data.shutterTime, 1.f / 125.f);
    EXPECT_EQ(data.iso, 400.f);
    EXPECT_EQ(data.simpleExposure, -2.f);
    EXPECT_EQ(data.denoiseBlendAmount, 0.25f);
}

TEST(ColorMappingTest, DefaultDataGiveUnitExposureAndNoCurve) {
    ColorMapping const mapping{PostProcessData()};
    EXPECT_EQ(mapping.exposure, 1.f);
    for (int row = 0; row < 3; ++row) {
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_NEAR(mapping.colorMatrix[row][lane], row == lane ? 1.f : 0.f, 1e-6f) << row << lane;
        }
    }
    EXPECT_NEAR(mapping.matrixScale, 1.f, 1e-6f);
    EXPECT_EQ(mapping.highlightFactor, 1.f);
    EXPECT_EQ(mapping.invGamma, 1.f / 2.2f);
    EXPECT_FALSE(mapping.contrastEnabled);
    // The curve's constants are set even while it is off.
    EXPECT_FLOAT_EQ(mapping.contrastScale, 4.082988f);
    // Both constants fit a slope of 1: the logistic runs from 0.3775 at 0 to 0.6225 at 1, so the
    // scale is 1 / 0.2449 = 4.083 and the offset -0.3775 x 4.083 = -1.541.
    EXPECT_FLOAT_EQ(mapping.contrastOffset, -1.541494f);
}

TEST(ColorMappingTest, PhotographicExposureOfTheDefaultCamera) {
    PostProcessData data;
    data.usePhotographic = true;
    EXPECT_FLOAT_EQ(ColorMapping(data).exposure, 0.04446614f);
    data.usePhotographic = false;
    // Without the photographic model the exposure is a power of two: 2^-3 = 0.125.
    data.simpleExposure = -3.f;
    EXPECT_EQ(ColorMapping(data).exposure, 0.125f);
}

// The curve is offset + scale / (1 + exp(-contrast (x - 0.5))), with both constants chosen so that
// 0 and 1 map to themselves; 0.5 then follows by symmetry. For contrast 2 the bare logistic runs
// from 0.2689 to 0.7311, which gives a scale of 1 / 0.4621 = 2.164 and an offset of -0.2689 x
// 2.164 = -0.582. At 99 it already spans 0 to 1 within float precision, hence 1 and 0.
TEST(ColorMappingTest, ContrastConstantsKeepZeroHalfAndOne) {
    struct Case {
        float contrast;
        float scale;
        float offset;
    };
    for (Case const c : {Case{2.f, 2.163954f, -0.581977f}, Case{99.f, 1.f, 0.f}}) {
        PostProcessData data;
        data.contrast = c.contrast;
        // Gamma 1 leaves the curve as the one step that changes the input, so its fixed points
        // show directly in the output.
        data.gamma = 1.f;
        ColorMapping const mapping(data);
        EXPECT_TRUE(mapping.contrastEnabled);
        EXPECT_EQ(mapping.contrastSlope, -c.contrast);
        EXPECT_NEAR(mapping.contrastScale, c.scale, 1e-5f) << c.contrast;
        EXPECT_NEAR(mapping.contrastOffset, c.offset, 1e-5f) << c.contrast;
        Float4 const mapped = mapping.map(Float4(0.f, 0.5f, 1.f, 0.f));
        EXPECT_NEAR(mapped[0], 0.f, 1e-5f) << c.contrast;
        EXPECT_NEAR(mapped[1], 0.5f, 1e-5f) << c.contrast;
        EXPECT_NEAR(mapped[2], 1.f, 1e-4f) << c.contrast;
    }
    PostProcessData data;
    data.contrast = NAN_F;
    // A NaN contrast must not be taken for the neutral value that switches the curve off.
    EXPECT_TRUE(ColorMapping(data).contrastEnabled);
}

TEST(ColorMappingTest, MapsThroughMatrixHighlightsCurveAndGamma) {
    PostProcessData data;
    data.highlightCompression = 2.f;
    data.contrast = 2.f;
    data.tint = Rgb(2.f, 1.f, 1.f);
    ColorMapping const mapping(data);
    // Red: 3 after the tint, above the white point 2: compressed to (3/4 + 1) * 3 / 4 = 1.3125, which
    // passes the curve. Green: negative, clamped. Blue: 0.5 stays 0.5 through the curve.
    Float4 const mapped = mapping.map(Float4(1.5f, -1.f, 0.5f, 7.f));
    // Compression comes before the curve: blue becomes 1.125 x 0.5 / 1.5 = 0.375, and the curve
    // lowers that to about 0.365.
    float const blueCompressed = (0.5f * 0.25f + 1.f) * 0.5f / 1.5f;
    float const blueCurved = mapping.contrastOffset +
                             mapping.contrastScale / (std::exp(-2.f * (blueCompressed - 0.5f)) + 1.f);
    // Red is still above 1 after compression and skips the curve, so gamma is all that is left to
    // apply.
    EXPECT_NEAR(mapped[0], float(std::pow(1.3125, 1.0 / 2.2)), 1e-6f);
    EXPECT_EQ(mapped[1], 0.f);
    EXPECT_NEAR(mapped[2], float(std::pow(double(blueCurved), 1.0 / 2.2)), 1e-5f);
    // The fourth lane comes out as 0 whatever goes in; the input 7 is there to show it.
    EXPECT_EQ(mapped[3], 0.f);
}

TEST(ColorMappingTest, GammaOneSkipsThePower) {
    PostProcessData data;
    data.gamma = 1.f;
    ColorMapping const mapping(data);
    Float4 const mapped = mapping.map(Float4(0.3f, 5.f, 0.f, 0.f));
    // Exact comparison works because no power is computed. The 5 below also shows that values
    // above 1 are not clipped.
    EXPECT_EQ(mapped[0], 0.3f);
    EXPECT_EQ(mapped[1], 5.f);
    EXPECT_EQ(mapped[2], 0.f);
}

TEST(ColorMappingTest, WhiteBalanceWarmsACoolTemperature) {
    PostProcessData data;
    data.colorTemp = 3000.f;
    ColorMapping const mapping(data);
    // A 3000 K light looks orange; balancing it to 6500 K lowers red against blue.
    EXPECT_LT(mapping.colorMatrix[0][0], mapping.colorMatrix[2][2]);
    EXPECT_EQ(mapping.colorMatrix[0][1], 0.f);
    Float4 const back = mapping.inverseColorMatrix.transformPoint(mapping.colorMatrix.transformPoint(Float4(0.2f, 0.4f, 0.6f, 0.f)));
    EXPECT_NEAR(back[0], 0.2f, 1e-6f);
    EXPECT_NEAR(back[2], 0.6f, 1e-6f);
}

TEST(ColorLutTest, TableOfTheDefaultMapping) {
    ColorLut lut;
    EXPECT_TRUE(lut.isEmpty());
    lut.init(ColorMapping{PostProcessData()});
    ASSERT_FALSE(lut.isEmpty());
    // The table begins at a 4096-byte boundary inside a larger allocation, past its first element,
    // so both of its ends are checked against the storage.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(lut.table) % 4096, 0u);
    EXPECT_GT(lut.table, lut.storage.data());
    EXPECT_LE(lut.table + ColorLut::ENTRY_COUNT, lut.storage.data() + lut.storage.size());
    EXPECT_EQ(lut.entry(0), 0.f);
    // Entry i stands for the colour (i / 4000)^2, so entry 2000 holds 0.25^(1 / 2.2) = 0.5325.
    EXPECT_FLOAT_EQ(lut.entry(2000), 0.5325205f);
    EXPECT_EQ(lut.entry(4000), 1.f);
    EXPECT_FLOAT_EQ(lut.entry(31999), 6.621838f);
    // This is 4000 squared: the square root of a colour scaled by it is directly the table index.
    EXPECT_EQ(lut.scaledMatrix[0][0], 16'000'000.f);
}

TEST(ColorLutTest, LinearMappingTableIsTheSquaredAxisAndStorageIsReused) {
    ColorLut lut;
    lut.init(ColorMapping{PostProcessData()});
    float const* const storage = lut.storage.data();
    PostProcessData data;
    data.gamma = 1.f;
    lut.init(ColorMapping(data));
    // A second init must refill the same allocation, so the data pointer may not change.
    EXPECT_EQ(lut.storage.data(), storage);
    for (int const i : {0, 1, 2000, 4000, 12345, 31999}) {
        float const x = float(i) / 4000.f;
        EXPECT_EQ(lut.entry(i), x * x) << i;
    }
}

TEST(ColorLutTest, MapAgreesWithTheMappingAndClampsTheIndex) {
    PostProcessData data;
    data.contrast = 1.5f;
    data.colorTemp = 4500.f;
    ColorMapping const mapping(data);
    ColorLut lut;
    lut.init(mapping);
    for (float const v : {0.001f, 0.05f, 0.3f, 0.9f, 2.f, 20.f}) {
        Float4 const input(v, v * 0.5f, v * 0.25f, 0.f);
        Float4 const exact = mapping.map(input);
        Float4 const table = lut.map(input);
        for (int c = 0; c < 3; ++c) {
            // The tolerance is absolute up to 1 and relative above it, as mapped values can exceed
            // 1.
            EXPECT_NEAR(table[c], exact[c], 2e-3f * std::max(1.f, exact[c])) << v << " lane " << c;
        }
        EXPECT_EQ(table[3], 0.f);
    }
}

TEST(ColorLutTest, InputsOutsideTheAxisReadTheEndEntries) {
    ColorLut lut;
    lut.init(ColorMapping{PostProcessData()});
    // A negative colour has no real square root and NaN gives no index, so both have to end at
    // entry 0, the same as black.
    Float4 const low = lut.map(Float4(-1.f, NAN_F, 0.f, 0.f));
    EXPECT_EQ(low[0], lut.entry(0));
    EXPECT_EQ(low[1], lut.entry(0));
    EXPECT_EQ(low[2], lut.entry(0));
    // 3e38 overflows to infinity once scaled.
    Float4 const high = lut.map(Float4(65.f, 1e30f, 3e38f, 0.f));
    // The axis ends at (31999 / 4000)^2, just below 64, so 65 is barely past it, while the other
    // two give indices far beyond the range of an int. All three must read the last entry.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(high[c], lut.entry(ColorLut::ENTRY_COUNT - 1)) << c;
    }
}

} // namespace
