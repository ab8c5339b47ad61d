/*
 * Checks which environment light the factory builds for a given background and solver setting, and
 * that portals are passed on to it. Most cases configure a session, hand its parts to
 * getEnviroLight and test the dynamic type of the result. Settings persist within a session, so
 * later checks in a test depend on values set earlier in it.
 */
#include "renderer/core/ComponentsFactory.h"

#include "renderer/lights/EnviroLights.h"
#include "renderer/materials/maps/RaySwitcherMap.h"
#include "tests/renderer/lights/EnviroFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// GoogleTest owns both environments and sets them up in order of registration, so the library
// starts before the registry is set up.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

template <typename Light>
bool isA(AutoPtr<Abstract::EnviroLight> const& light) {
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, so a wrong
    // sampler shows up as a failed expectation.
    return dynamic_cast<Light const*>(light.get()) != nullptr;
}

TEST(ComponentsFactoryTest, ConstantBackgroundsGetTheUniformLight) {
    EnviroSession session;
    session.scene.setBackground(ColorOrMap(Rgb(0.2f, 0.4f, 0.6f)));
    // For a map, solver 1 selects the precise sampler, so a uniform light here shows that the
    // constant colour takes precedence over the setting.
    session.setInt(SettingId::LightsEnviroSolver, 1);
    EXPECT_TRUE(isA<EnviroLight<UniformSampler>>(ComponentsFactory::getEnviroLight(session.parts())));

    // A ray switcher whose base input is a colour stays uniform, even with a map for reflections.
    auto const switcher = makeSharedPtr<RaySwitcherMap>(ColorOrMap(Rgb(0.5f)));
    // The override covers reflection rays only; the base input remains the colour 0.5.
    switcher->addOverride(ColorOrMap(halvesMap(), Rgb()), RayType::REFLECT);
    session.setBackground(switcher);
    AutoPtr<Abstract::EnviroLight> const light = ComponentsFactory::getEnviroLight(session.parts());
    ASSERT_TRUE(isA<EnviroLight<UniformSampler>>(light));
    EXPECT_GT(light->getPointFlux(), 0.f);

    // With a map for base rays the solver setting decides.
    auto const mapped = makeSharedPtr<RaySwitcherMap>(ColorOrMap(halvesMap(), Rgb()));
    session.setBackground(mapped);
    session.setInt(SettingId::LightsEnvResolution, 20);
    // The solver is still 1 from the start of the test, hence the precise sampler.
    EXPECT_TRUE(isA<EnviroLight<PreciseSampler>>(ComponentsFactory::getEnviroLight(session.parts())));
}

TEST(ComponentsFactoryTest, MapBackgroundsGetTheSolversSampler) {
    EnviroSession session;
    session.setBackground(halvesMap());
    session.setInt(SettingId::LightsEnvResolution, 20);
    // Only the solver changes between the three checks, so a different sampler type can come only
    // from that setting.
    session.setInt(SettingId::LightsEnviroSolver, 0);
    EXPECT_TRUE(isA<EnviroLight<FastSampler>>(ComponentsFactory::getEnviroLight(session.parts())));
    session.setInt(SettingId::LightsEnviroSolver, 1);
    EXPECT_TRUE(isA<EnviroLight<PreciseSampler>>(ComponentsFactory::getEnviroLight(session.parts())));
    session.setInt(SettingId::LightsEnviroSolver, 2);
    EXPECT_TRUE(isA<EnviroLight<FastCompensatedSampler>>(ComponentsFactory::getEnviroLight(session.parts())));
}

TEST(ComponentsFactoryTest, UnknownSolverStops) {
    // The values just outside the accepted range of 0 to 2, one on each side.
    for (int const solver : {3, -1}) {
        Scene scene;
        scene.setBackground(ColorOrMap(halvesMap(), Rgb()));
        MapSettings settings;
        settings.setUnchecked(SettingId::LightsEnviroSolver, Abstract::Settings::Property::makeInt(solver));
        EnviroParts const parts{settings, scene};
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the message begins with the prefix.
        EXPECT_EQ(messageOf([&] { ComponentsFactory::getEnviroLight(parts); }).rfind("STOP@", 0), 0u) << solver;
    }
}

TEST(ComponentsFactoryTest, PortalsReachTheLight) {
    EnviroSession session;
    PortalTriangle window;
    window.p0 = Pos(0.f, 0.f, 2.f);
    window.edge1 = Dir(1.f, 0.f, 0.f);
    window.edge2 = Dir(0.f, 1.f, 0.f);
    window.normal = Dir(0.f, 0.f, 1.f);
    // The edges are perpendicular and 1 long, so the triangle's area is 0.5 and its inverse 2.
    window.invArea = 2.f;
    PortalTriangle* const portals[] = {&window};
    AutoPtr<Abstract::EnviroLight> const light = ComponentsFactory::getEnviroLight(session.parts(), portals);
    // The factory call writes to the caller's triangle through the pointer; as the sole portal, it
    // gets the whole probability.
    EXPECT_FLOAT_EQ(window.selectionProb, 1.f);
    auto const* const uniform = dynamic_cast<EnviroLight<UniformSampler> const*>(light.get());
    // Stops the test here on a mismatch, before the null pointer would be dereferenced.
    ASSERT_NE(uniform, nullptr);
    EXPECT_FLOAT_EQ(uniform->portals().fraction(), 0.75f);
}

} // namespace
