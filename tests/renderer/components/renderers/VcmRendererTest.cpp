#include "renderer/components/renderers/VcmRenderer.h"
#include "tests/renderer/components/renderers/EngineFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

// The VCM engine ("shading.renderEngine" 3) in each of its modes ("gi.vcm.mode" 0 to 5).
namespace {

constexpr RenderEngineType VCM = RenderEngineType::VCM;

char const* const MODE_NAMES[] = {"PathTracing", "LightTracing", "PPM", "BidirectionalPT", "BDPT", "VCM"};

bool seesEmission(int const mode) {
    return mode == 0 || mode == 4 || mode == 5;
}

// A VCM session in `mode`; batches of `photons` light paths.
struct VcmSession : EngineSession {
    VcmSession(int const mode, int const size, int const passes, int const photons)
        : EngineSession(VCM, size, size, passes) {
        setInt(SettingId::GiVcmMode, mode);
        setInt(SettingId::GiPhotonsEmitted, photons);
    }
};

std::string caseName(int const mode, bool const mis) {
    return std::string(MODE_NAMES[mode]) + (mis ? " with MIS" : " without MIS");
}

} // namespace

// Inside a closed box whose walls emit E = 1 and reflect a diffuse albedo a = 0.5, the radiance is
// E (1 + a + a^2 + ...) = 2 everywhere. The modes that see emission (path tracing with light
// sampling, BDPT, VCM) read 2; light tracing and the photon-mapping modes never add the emission
// that the eye path reaches, which takes the first term away: they read a E / (1 - a) = 1.
TEST(VcmRendererTest, FurnaceReadsItsRadianceInEveryMode) {
    for (int mode = 0; mode <= 5; ++mode) {
        for (bool const mis : {true, false}) {
            VcmSession session(mode, 16, 32, 16 * 16 * 8);
            session.setBool(SettingId::GiVcmMis, mis);
            session.addFurnace();
            session.prepareAt(EngineSession::FURNACE_EYE);
            Bitmap<Rgb, false> const image = session.renderImage();
            double const expected = seesEmission(mode) ? 2. : 1.;
            double const tolerance = seesEmission(mode) ? 0.02 : 0.03;
            EXPECT_NEAR(blockMean(image, 0, 0, 16, 16), expected, tolerance * expected) << caseName(mode, mis);
        }
    }
}
