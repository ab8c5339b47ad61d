#include "renderer/core/InternalInterface.h"

#include "base/thread/Scheduler.h"
#include "renderer/api/Logger.h"
#include "renderer/cameras/Camera.h"
#include "renderer/cameras/CameraData.h"
#include "renderer/directLighting/DirectLightingCore.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/randomSamplers/RandomSampler.h"
#include "renderer/denoising/ImagePreFilters.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/scene/Scene.h"
#include "renderer/shading/ShadingCore.h"
#include "renderer/stats/Stats.h"
#include "tests/renderer/raytracing/CoreFixtures.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/MapSettings.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/SessionLibraries.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace Tessra {
namespace {

auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new Testing::SessionLibraries);

class InternalInterfaceTest : public ::testing::Test {
protected:
    InternalInterfaceTest()
        : scheduler("hub", Scheduler::WORKER_PRIORITY_NORMAL),
          frameBuffer(&stats, false),
          hub(&scene, &settings, &frameBuffer, &logger, ICore::AdditionalInfo(), &stats, &scheduler) {
        settings.setValue<SettingId::ImageWidth>(16);
        settings.setValue<SettingId::ImageHeight>(9);
        // Path tracing as the primary GI solver.
        settings.setValue<SettingId::ShadingPrimarySolver>(0);
        frameBuffer.initFb(&settings, Stack<SharedPtr<IRenderElement>>());
    }

    Stats stats;
    Testing::MapSettings settings;
    Scene scene;
    Testing::RecordingLogger logger;
    Scheduler scheduler;
    FrameBuffer frameBuffer;
    InternalInterface hub;
};

TEST_F(InternalInterfaceTest, ANewHubOwnsEmptyCoresAndNoFrameParts) {
    EXPECT_EQ(hub.runState.load(), RunState::RUNNING);
    ASSERT_NE(hub.raytracingCore, nullptr);
    EXPECT_EQ(hub.raytracingCore, hub.ownRaytracingCore.get());
    EXPECT_EQ(hub.shadingCore, hub.ownShadingCore.get());
    EXPECT_EQ(hub.directLightingCore, hub.ownDirectLightingCore.get());
    EXPECT_TRUE(hub.raytracingCore->sceneBox().isEmpty());
    EXPECT_EQ(hub.camera, nullptr);
    EXPECT_EQ(hub.randomSampler, nullptr);
    EXPECT_EQ(hub.imagePreFilter, nullptr);
    EXPECT_EQ(hub.renderElements.size(), 0);
}

TEST_F(InternalInterfaceTest, OnFrameBuildsTheFramePartsFromTheSettings) {
    hub.onFrame();
    EXPECT_NE(hub.imagePreFilter, nullptr);
    EXPECT_NE(hub.randomSampler, nullptr);
    EXPECT_NE(hub.specialSampler, nullptr);
    ASSERT_NE(hub.camera, nullptr);
    EXPECT_EQ(hub.imageSize, Pixel(16, 9));
    EXPECT_EQ(hub.renderElements.size(), frameBuffer.getAllElements().size());
    // The cores were prepared for this hub.
    EXPECT_EQ(hub.shadingCore->parts().shading.raytracingCore, hub.raytracingCore);
    EXPECT_EQ(hub.shadingCore->directLightingCore(), hub.directLightingCore);

    // A second frame replaces the parts.
    settings.setValue<SettingId::ImageWidth>(32);
    hub.onFrame();
    EXPECT_EQ(hub.imageSize, Pixel(32, 9));
    EXPECT_NE(hub.camera, nullptr);
}

// A camera description no ray can be made from, whichever host handed it over, refuses the frame
// before any part of it is built: the displacement's camera and the frame's camera included.
TEST_F(InternalInterfaceTest, ACameraThatCannotBeRenderedRefusesTheFrameNamingTheFault) {
    struct Case {
        std::function<void(CameraData&)> change;
        char const* message;
    };
    Case const cases[] = {
        {[](CameraData& d) { d.minT = -1.f; }, "the near limit minT '-1'"},
        {[](CameraData& d) {
             d.type = CameraType::Spherical;
             d.minT = std::numeric_limits<float>::quiet_NaN();
         },
         "the near limit minT 'nan'"},
        {[](CameraData& d) { d.regionStart.y = 1.f; }, "the region from '0 1' to '1 1'"},
        {[](CameraData& d) {
             d.bokehPolygonal = true;
             d.dofEnabled = true;
             d.blades = 0;
         },
         "the aperture's blade count '0'"},
    };
    for (Case const& c : cases) {
        CameraData const kept = scene.camera;
        c.change(scene.camera);
        std::string const message = Testing::messageOf([this] { hub.onFrame(); });
        EXPECT_EQ(message.rfind(std::string("The scene's camera cannot be rendered: ") + c.message, 0), 0u) << message;
        EXPECT_EQ(hub.camera, nullptr);
        EXPECT_EQ(hub.randomSampler, nullptr);
        scene.camera = kept;
    }
    hub.onFrame();
    EXPECT_NE(hub.camera, nullptr);
}

TEST_F(InternalInterfaceTest, ASettingOfTheWrongTypeStopsTheFrame) {
    Testing::MapSettings wrong;
    wrong.setUnchecked(SettingId::ImagePrefilterWidth, Abstract::Settings::Property::makeInt(2));
    hub.settings = &wrong;
    EXPECT_NE(Testing::messageOf([this] { hub.onFrame(); }), "<no exception>");
}

} // namespace
} // namespace Tessra
