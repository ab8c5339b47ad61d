/*
 * Checks which solver class the components factory builds for an integer stored under the
 * LightsSolver setting. Both tests go through solverFor, which fills fresh settings and calls the
 * factory: the first compares the dynamic type of the result, the second expects a number with no
 * solver behind it to end in a message.
 */
#include "renderer/core/ComponentsFactory.h"

#include "renderer/api/Settings.h"
#include "renderer/directLighting/CombinedDirectSolver.h"
#include "renderer/directLighting/GroupDirectSolver.h"
#include "renderer/directLighting/GroupDirectSolverNew.h"
#include "renderer/directLighting/lightCuts/HierarchicalDirectSolver.h"
#include "renderer/scene/Scene.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/MapSettings.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace Tessra {
namespace {

auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);

AutoPtr<Abstract::DirectLightingSolver> solverFor(int const value) {
    Testing::MapSettings settings;
    settings.setUnchecked(SettingId::LightsSolver, Abstract::Settings::Property::makeInt(value));
    return ComponentsFactory::getDirectSolver(DirectSolverParts{settings}, 7);
}

TEST(DirectSolverFactoryTest, SettingChoosesTheSolver) {
    struct Case {
        int value;
        std::type_info const& type;
    };
    for (Case const& test : {Case{0, typeid(CombinedDirectSolver)}, Case{1, typeid(GroupDirectSolverNew)},
                             Case{2, typeid(GroupDirectSolver)}, Case{4, typeid(HierarchicalDirectSolver)}}) {
        AutoPtr<Abstract::DirectLightingSolver> const solver = solverFor(test.value);
        ASSERT_TRUE(solver) << test.value;
        // typeid of the dereferenced pointer yields the dynamic type, so the null check has to
        // come first.
        EXPECT_EQ(typeid(*solver), test.type) << test.value;
    }
}

TEST(DirectSolverFactoryTest, OtherValuesStop) {
    for (int const value : {3, 5, -1}) {
        // rfind with start position 0 matches only at the very beginning, so a message with STOP@
        // further inside fails.
        EXPECT_EQ(Testing::messageOf([&] { solverFor(value); }).rfind("STOP@", 0), 0u) << value;
    }
}

} // namespace
} // namespace Tessra
