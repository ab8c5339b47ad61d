/*
 * Checks what a rendering session holds when it is new and what onFrame adds to it. The
 * constructor makes the ray tracing, shading and direct lighting cores, while the camera,
 * samplers, filter and image size come from the scene and settings at each onFrame. That call also
 * collects pointers to these objects in the typed parts and hands them to the shading core, so
 * both must be renewed together. A camera or setting that cannot be used makes onFrame throw.
 */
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

// The session is given the addresses of the other members, so it is declared last: it is then
// built after them and destroyed before them.
class InternalInterfaceTest : public ::testing::Test {
protected:
    InternalInterfaceTest()
        : scheduler("session", Scheduler::WORKER_PRIORITY_NORMAL),
          frameBuffer(&stats, false),
          session(&scene, &settings, &frameBuffer, &logger, ICore::AdditionalInfo(), &stats, &scheduler) {
        // The session already exists here and knows only the address of the settings. These values
        // reach it when onFrame reads them.
        settings.setValue<SettingId::ImageWidth>(16);
        settings.setValue<SettingId::ImageHeight>(9);
        // Path tracing as the primary GI solver.
        settings.setValue<SettingId::ShadingPrimarySolver>(0);
        // Comes after the values above because the frame buffer is set up from the same settings.
        // The empty stack adds no render elements of the caller's.
        frameBuffer.initFb(&settings, Stack<SharedPtr<IRenderElement>>());
    }

    Stats stats;
    Testing::MapSettings settings;
    Scene scene;
    Testing::RecordingLogger logger;
    Scheduler scheduler;
    FrameBuffer frameBuffer;
    InternalInterface session;
};

// The cores are there from construction, but nothing that depends on a frame is: the typed parts
// still hold null, and the pointers to the camera, sampler and filter stay null until onFrame.
TEST_F(InternalInterfaceTest, ANewSessionNamesItsEmptyCoresAndHasNoFrameParts) {
    EXPECT_EQ(session.runState.load(), RunState::RUNNING);
    ASSERT_NE(session.raytracingCore, nullptr);
    ASSERT_NE(session.shadingCore, nullptr);
    ASSERT_NE(session.directLightingCore, nullptr);
    // The environment is not an object of its own here, both pointers name the direct lighting
    // core.
    EXPECT_EQ(session.environment, session.directLightingCore);
    EXPECT_TRUE(session.raytracingCore->sceneBox().isEmpty());
    EXPECT_EQ(session.parts().solver.settings, nullptr);
    EXPECT_EQ(session.camera, nullptr);
    EXPECT_EQ(session.randomSampler, nullptr);
    EXPECT_EQ(session.imagePreFilter, nullptr);
    EXPECT_EQ(session.renderElements.size(), 0);
}

TEST_F(InternalInterfaceTest, OnFrameBuildsTheFramePartsFromTheSettings) {
    session.onFrame();
    EXPECT_NE(session.imagePreFilter, nullptr);
    EXPECT_NE(session.randomSampler, nullptr);
    EXPECT_NE(session.specialSampler, nullptr);
    ASSERT_NE(session.camera, nullptr);
    EXPECT_EQ(session.imageSize, Pixel(16, 9));
    // The session's elements follow the layout of the frame buffer, one for one.
    EXPECT_EQ(session.renderElements.size(), frameBuffer.layout().allElements().size());
    // The typed parts were filled after every part they name was made, and the shading core was
    // handed those very parts.
    EngineParts const& parts = session.parts();
    EXPECT_EQ(parts.solver.settings, session.settings);
    EXPECT_EQ(parts.solver.frameBuffer, &frameBuffer);
    EXPECT_EQ(parts.solver.randomSampler, session.randomSampler);
    EXPECT_EQ(parts.solver.imagePreFilter, session.imagePreFilter);
    EXPECT_EQ(parts.solver.lights, session.directLightingCore);
    EXPECT_EQ(parts.solver.shading.camera, session.camera);
    EXPECT_EQ(parts.solver.shading.raytracingCore, session.raytracingCore);
    EXPECT_EQ(parts.solver.shading.imageSize, Pixel(16, 9));
    EXPECT_EQ(parts.specialSampler, session.specialSampler);
    EXPECT_EQ(parts.renderElements, &session.renderElements);
    // The shading core's view is compared pointer by pointer with the session's, since a part made
    // after the hand-over would show up here as a difference.
    SolverParts const& handed = session.shadingCore->parts();
    EXPECT_EQ(handed.shading.camera, parts.solver.shading.camera);
    EXPECT_EQ(handed.randomSampler, parts.solver.randomSampler);
    EXPECT_EQ(session.shadingCore->directLightingCore(), session.directLightingCore);

    // A second frame replaces the parts.
    settings.setValue<SettingId::ImageWidth>(32);
    // Only the width has changed, so the size goes from 16 by 9 to 32 by 9. The typed parts have
    // to follow, or they would keep pointing to the camera of the first frame.
    session.onFrame();
    EXPECT_EQ(session.imageSize, Pixel(32, 9));
    EXPECT_NE(session.camera, nullptr);
    EXPECT_EQ(session.parts().solver.shading.camera, session.camera);
    EXPECT_EQ(session.parts().solver.shading.imageSize, Pixel(32, 9));
}

// A camera description no ray can be made from, whichever host handed it over, refuses the frame
// before any part of it is built: the displacement's camera and the frame's camera included.
TEST_F(InternalInterfaceTest, ACameraThatCannotBeRenderedRefusesTheFrameNamingTheFault) {
    struct Case {
        std::function<void(CameraData&)> change;
        char const* message;
    };
    // Each case breaks one description and gives the start of the expected fault text. In the
    // region case the start moves to y = 1 while the end is also at y = 1, which leaves a region
    // without height.
    Case const cases[] = {
        {[](CameraData& d) { d.minT = -1.f; }, "the near limit minT '-1'"},
        {[](CameraData& d) {
             d.type = CameraType::Spherical;
             // A NaN makes every ordered comparison false, so a plain test for a negative limit
             // would let it through.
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
        // The change is made in the scene itself, so the good description is kept and restored
        // before the next case.
        CameraData const kept = scene.camera;
        c.change(scene.camera);
        std::string const message = Testing::messageOf([this] { session.onFrame(); });
        // Searching backwards from position 0 can match only at the start, so this checks a prefix
        // and leaves the rest of the message free.
        EXPECT_EQ(message.rfind(std::string("The scene's camera cannot be rendered: ") + c.message, 0), 0u) << message;
        // No frame has succeeded yet in this test, so null pointers show that the refusal came
        // before the camera and sampler were built.
        EXPECT_EQ(session.camera, nullptr);
        EXPECT_EQ(session.randomSampler, nullptr);
        scene.camera = kept;
    }
    // A refused frame does not spoil the session: with the original camera restored, the same
    // object renders its parts normally.
    session.onFrame();
    EXPECT_NE(session.camera, nullptr);
}

TEST_F(InternalInterfaceTest, ASettingOfTheWrongTypeStopsTheFrame) {
    Testing::MapSettings wrong;
    // Stores an integer without the type check, so the mismatch is found only when onFrame reads
    // the setting.
    wrong.setUnchecked(SettingId::ImagePrefilterWidth, Abstract::Settings::Property::makeInt(2));
    session.settings = &wrong;
    // The helper returns this text when nothing was thrown, so any other text means that the frame
    // was stopped.
    EXPECT_NE(Testing::messageOf([this] { session.onFrame(); }), "<no exception>");
}

} // namespace
} // namespace Tessra
