/*
 * Checks which parts of a sky still work while the Hosek-Wilkie tables cannot be found. Both
 * values of SkyParams::model go through init, evalSky and the two sun queries on a shader of their
 * own, and messageOf turns whatever is thrown into text. A last shader, set up without parameters,
 * has to fail already in init.
 */
#include "renderer/shaders/SkyShader.h"

#include "base/common/Exception.h"
#include "renderer/scene/Sun.h"
#include "tests/base/system/ScopedEnvironment.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// A process in which the sky model's tables are not installed: the variable that names their
// folder points at an empty one, before anything asks for them.
namespace Tessra {
namespace {

using Testing::messageOf;
using Testing::ScopedEnvironment;
using Testing::TemporaryFolder;

bool isFinite(Rgb const& c) {
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b);
}

TEST(SkyShaderWithoutDataTest, OnlyWhatNeedsTheTablesFailsAndSaysWhereToInstallThem) {
    TemporaryFolder const empty;
    // Declared after the folder, so it is destroyed first and the folder outlives the setting that
    // names it.
    ScopedEnvironment const variable("TESSRA_HOSEK_WILKIE_DIR", empty.path().c_str());
    // A usable message names a missing file, the folder that was searched and the variable that
    // selects it.
    auto const expectClearError = [&](std::string const& message, char const* what) {
        EXPECT_NE(message.find("datasetXYZ1.txt"), std::string::npos) << what << ": " << message;
        EXPECT_NE(message.find(empty.path().string()), std::string::npos) << what << ": " << message;
        EXPECT_NE(message.find("TESSRA_HOSEK_WILKIE_DIR"), std::string::npos) << what << ": " << message;
    };

    Sun sun;
    // Already of unit length: 0.36 + 0.64 = 1.
    sun.dirTo = Dir(0.6f, 0.f, 0.8f);
    sun.color = Rgb(100.f);
    sun.active = true;
    sun.separateLight = false;
    for (int const model : {0, 1}) {
        SkyParams params;
        params.model = model;
        SkyShader shader;
        ASSERT_EQ(messageOf([&] { shader.init(&params, &sun); }), "<no exception>") << "model " << model;
        // Green has to be above zero in each direction, even along -Z, opposite the first one.
        for (Dir const& d : {Dir(0.f, 0.f, 1.f), Dir(0.f, 1.f, 0.f), Dir(0.f, 0.f, -1.f), sun.dirTo}) {
            Rgb const value = shader.evalSky(d);
            EXPECT_TRUE(isFinite(value) && value.g > 0.f) << "model " << model;
        }
        Bitmap<Rgb, true> texture(Pixel(4, 4));
        expectClearError(messageOf([&] { shader.evalSunTexture(texture); }), "sun texture");
        if (model == 0) {
            // No samples need no tables.
            EXPECT_EQ(shader.avgSunColor(0), Rgb());
            expectClearError(messageOf([&] { shader.avgSunColor(4); }), "solar sun colour");
        } else {
            // The gradient sky's sun is a black body.
            EXPECT_TRUE(isFinite(shader.avgSunColor(4)));
        }
    }

    SkyShader hosekWilkie;
    expectClearError(messageOf([&] { hosekWilkie.init(nullptr, nullptr); }), "Hosek-Wilkie sky");
}

} // namespace
} // namespace Tessra
