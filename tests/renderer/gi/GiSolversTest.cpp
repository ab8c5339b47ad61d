#include "renderer/core/ComponentsFactory.h"
#include "renderer/gi/NoGiSolver.h"
#include "renderer/gi/photonMap/PhotonMapGiSolver.h"
#include "renderer/gi/vpl/VplGiSolver.h"
#include "renderer/shading/SolverParts.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/MapSettings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

namespace {

class GiFactory {
public:
    GiFactory() { parts.settings = &settings; }

    AutoPtr<Abstract::PrimaryGiSolver> primary(int const value, int const structure = 0) {
        settings.setUnchecked(SettingId::ShadingPrimarySolver, Abstract::Settings::Property::makeInt(value));
        settings.setUnchecked(SettingId::GiIcSearchStructure, Abstract::Settings::Property::makeInt(structure));
        return ComponentsFactory::getPrimaryGiSolver(parts);
    }

    AutoPtr<Abstract::SecondaryGiSolver> secondary(int const value) {
        settings.setUnchecked(SettingId::ShadingSecondarySolver, Abstract::Settings::Property::makeInt(value));
        return ComponentsFactory::getSecondaryGiSolver(parts);
    }

    MapSettings settings;
    SolverParts parts;
};

TEST(GiSolversTest, PathTracingSolverServesBothRoles) {
    GiFactory factory;
    AutoPtr<Abstract::PrimaryGiSolver> const primary = factory.primary(0);
    auto const* const solver = dynamic_cast<NoGiSolver const*>(primary.get());
    ASSERT_NE(solver, nullptr);
    EXPECT_FALSE(primary->needsSecondarySolver());
    EXPECT_EQ(primary->memoryConsumption(), 32u);

    AutoPtr<Abstract::SecondaryGiSolver> const secondary = factory.secondary(0);
    auto const* const made = dynamic_cast<NoGiSolver const*>(secondary.get());
    ASSERT_NE(made, nullptr);
    // The pointer is the secondary base, not the object's start.
    EXPECT_EQ(static_cast<Abstract::SecondaryGiSolver const*>(made), secondary.get());
    EXPECT_NE(static_cast<void const*>(made), static_cast<void const*>(secondary.get()));
    EXPECT_EQ(secondary->memoryConsumption(), 32u);

    EXPECT_EQ(factory.secondary(1).get(), nullptr);
}

// Values 2 and 3 make the photon map and the VPL solver (not progressive) in both roles; a
// secondary pointer is the object's secondary base.
TEST(GiSolversTest, LightPathSolversServeBothRoles) {
    GiFactory factory;
    AutoPtr<Abstract::PrimaryGiSolver> const photons = factory.primary(2);
    ASSERT_NE(dynamic_cast<PhotonMapGiSolver const*>(photons.get()), nullptr);
    EXPECT_FALSE(photons->needsSecondarySolver());
    // A map never built: the fixed part alone.
    EXPECT_EQ(photons->memoryConsumption(), 448u);
    AutoPtr<Abstract::PrimaryGiSolver> const vpls = factory.primary(3);
    auto const* const vplSolver = dynamic_cast<VplGiSolver const*>(vpls.get());
    ASSERT_NE(vplSolver, nullptr);
    EXPECT_FALSE(vpls->needsSecondarySolver());
    EXPECT_EQ(vplSolver->emittedCount(), 1000000);

    AutoPtr<Abstract::SecondaryGiSolver> const secondaryPhotons = factory.secondary(2);
    auto const* const photonSolver = dynamic_cast<PhotonMapGiSolver const*>(secondaryPhotons.get());
    ASSERT_NE(photonSolver, nullptr);
    EXPECT_EQ(static_cast<Abstract::SecondaryGiSolver const*>(photonSolver), secondaryPhotons.get());
    AutoPtr<Abstract::SecondaryGiSolver> const secondaryVpls = factory.secondary(3);
    ASSERT_NE(dynamic_cast<VplGiSolver const*>(secondaryVpls.get()), nullptr);
}

TEST(GiSolversTest, ValuesOutsideTheTablesStop) {
    GiFactory factory;
    EXPECT_EQ(messageOf([&] { factory.primary(6); }), "STOP@TessraCore/components/gi/GiSolvers(65)");
    EXPECT_EQ(messageOf([&] { factory.primary(-1); }), "STOP@TessraCore/components/gi/GiSolvers(65)");
    // The search structure is checked even though the solver value is valid.
    EXPECT_EQ(messageOf([&] { factory.primary(5, 3); }), "STOP@TessraCore/components/gi/GiSolvers(62)");
    EXPECT_EQ(messageOf([&] { factory.secondary(5); }), "STOP@TessraCore/components/gi/GiSolvers(86)");
    EXPECT_EQ(messageOf([&] { factory.secondary(-1); }), "STOP@TessraCore/components/gi/GiSolvers(86)");
}

} // namespace
