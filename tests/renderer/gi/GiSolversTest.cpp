/*
 * Checks which global illumination solver an integer setting makes, and which cache files a choice
 * of solvers will save. A small factory writes the choice into its own settings and asks
 * ComponentsFactory for the solver, so a request sees the values written just before it. The tests
 * then identify the concrete class by dynamic_cast, or compare the message of the exception for a
 * value out of range. The last test goes round the factory: it fills plain settings row by row and
 * compares the roles and paths that giCacheSaves derives from them.
 */
#include "renderer/gi/GiSolvers.h"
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
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

// googletest takes ownership of the environment, so nothing here deletes it. Registering it from a
// static initialiser puts it in place before main runs the tests.
static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

namespace {

// The parts hold the address of the settings member, so an object is used where it was made and
// not copied.
class GiFactory {
public:
    GiFactory() { parts.settings = &settings; }

    // Both settings are written on each call, so the structure of an earlier call does not linger.
    // Values such as 6 or -1 get through setUnchecked and reach the factory's own check.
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
    // As void pointers the two are compared without conversion to a base, so they differ by the
    // offset of the secondary base within the object.
    EXPECT_NE(static_cast<void const*>(made), static_cast<void const*>(secondary.get()));
    EXPECT_EQ(secondary->memoryConsumption(), 32u);

    // Value 1 has no secondary solver but is no error: the result is an empty pointer, where 5 or
    // -1 throws.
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
    // Nothing in this test sets a count, so the figure follows the defaults and changes with them.
    EXPECT_EQ(vplSolver->emittedCount(), 1000000);

    AutoPtr<Abstract::SecondaryGiSolver> const secondaryPhotons = factory.secondary(2);
    auto const* const photonSolver = dynamic_cast<PhotonMapGiSolver const*>(secondaryPhotons.get());
    ASSERT_NE(photonSolver, nullptr);
    EXPECT_EQ(static_cast<Abstract::SecondaryGiSolver const*>(photonSolver), secondaryPhotons.get());
    AutoPtr<Abstract::SecondaryGiSolver> const secondaryVpls = factory.secondary(3);
    ASSERT_NE(dynamic_cast<VplGiSolver const*>(secondaryVpls.get()), nullptr);
}

// The number in brackets tells the three checks apart, and the text is compared whole, so it must
// be kept in step with the factory's messages.
TEST(GiSolversTest, ValuesOutsideTheTablesStop) {
    GiFactory factory;
    EXPECT_EQ(messageOf([&] { factory.primary(6); }), "STOP@TessraCore/components/gi/GiSolvers(65)");
    EXPECT_EQ(messageOf([&] { factory.primary(-1); }), "STOP@TessraCore/components/gi/GiSolvers(65)");
    // The search structure is checked even though the solver value is valid.
    EXPECT_EQ(messageOf([&] { factory.primary(5, 3); }), "STOP@TessraCore/components/gi/GiSolvers(62)");
    // 5 is a valid primary solver but already lies outside the secondary table.
    EXPECT_EQ(messageOf([&] { factory.secondary(5); }), "STOP@TessraCore/components/gi/GiSolvers(86)");
    EXPECT_EQ(messageOf([&] { factory.secondary(-1); }), "STOP@TessraCore/components/gi/GiSolvers(86)");
}

// The caches that the chosen solvers save are the files a host judges before the frame: the radiance
// cache wherever one is made (primary 1 or 4, or the irradiance cache's secondary 4) and it is asked
// to save in a mode that computes; the irradiance cache's file where it is built incrementally.
TEST(GiSolversTest, TheCacheSavesAreThoseOfTheChosenSolvers) {
    using Property = Abstract::Settings::Property;
    struct Case {
        char const* name;
        int primary;
        int secondary;
        bool radianceSave;
        int precalcMode;
        bool incremental;
        std::vector<std::string> roles;
    };
    // Primaries 2 and 0 need no secondary solver, so in the last two rows the secondary value 4
    // makes no radiance cache. The incremental flag counts only with primary 5, as the fourth row
    // shows as well.
    Case const cases[] = {
        {"the radiance cache as primary", 1, 0, true, 0, false, {"The radiance cache"}},
        {"the radiance cache of type 4 appending", 4, 0, true, 2, false, {"The radiance cache"}},
        {"a radiance cache that only loads", 1, 0, true, 1, false, {}},
        {"a radiance cache not asked to save", 1, 0, false, 0, true, {}},
        {"the irradiance cache built incrementally", 5, 0, false, 0, true, {"The irradiance cache"}},
        {"both caches", 5, 4, true, 0, true, {"The radiance cache", "The irradiance cache"}},
        {"a secondary radiance cache that is never made", 2, 4, true, 0, true, {}},
        {"path tracing", 0, 4, true, 0, true, {}},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        MapSettings settings;
        settings.setUnchecked(SettingId::ShadingPrimarySolver, Property::makeInt(test.primary));
        settings.setUnchecked(SettingId::ShadingSecondarySolver, Property::makeInt(test.secondary));
        settings.setUnchecked(SettingId::GiRcacheSave, Property::makeBool(test.radianceSave));
        settings.setUnchecked(SettingId::GiRcachePrecalcMode, Property::makeInt(test.precalcMode));
        settings.setUnchecked(SettingId::GiRcacheFile, Property::makeStr(String("/caches/radiance.rch")));
        settings.setUnchecked(SettingId::GiIcIncrementalBuild, Property::makeBool(test.incremental));
        settings.setUnchecked(SettingId::SystemWorkingDirectory, Property::makeStr(String("/caches")));
        // Only a name, which is joined to the working directory to give "/caches/irradiance.dat";
        // the radiance file above is a full path and stays as it is.
        settings.setUnchecked(SettingId::GiIcIncrementalFilename, Property::makeStr(String("irradiance.dat")));
        std::vector<std::string> roles;
        for (GiCacheSave const& save : giCacheSaves(settings)) {
            roles.push_back(save.role);
            std::string const file = String::toNative(save.file.genericStr()).cStr();
            EXPECT_EQ(file, roles.back() == "The radiance cache" ? "/caches/radiance.rch" : "/caches/irradiance.dat");
        }
        // The order counts too: with both caches the radiance cache comes first.
        EXPECT_EQ(roles, test.roles);
    }
}

} // namespace
