/*
 * Maps the light solver setting to a newly made solver, which is handed the frame's parts. The
 * returned object is only constructed: its `init` must still run, and may refuse the light list,
 * before it can pick lights.
 */
#include "renderer/directLighting/DirectSolverChoice.h"

#include "base/common/Exception.h"
#include "renderer/api/Settings.h"
#include "renderer/directLighting/CombinedDirectSolver.h"
#include "renderer/directLighting/GroupDirectSolver.h"
#include "renderer/directLighting/GroupDirectSolverNew.h"
#include "renderer/directLighting/lightCuts/HierarchicalDirectSolver.h"
#include "renderer/settingIds/SettingsEnums.h"

namespace Tessra {

AutoPtr<Abstract::DirectLightingSolver> makeDirectSolver(DirectSolverParts const& parts) {
    switch (parts.settings.value<SettingId::LightsSolver>()) {
    case LightSolverType::Combined:
        return makeAutoPtr<CombinedDirectSolver>(parts);
    case LightSolverType::GroupNew:
        return makeAutoPtr<GroupDirectSolverNew>(parts);
    case LightSolverType::Group:
        return makeAutoPtr<GroupDirectSolver>(parts);
    case LightSolverType::Photon:
        // The photon solver is not a direct solver.
        STOP;
    // STOP leaves by exception, so Photon does not fall through to this solver.
    case LightSolverType::Hierarchical:
        return makeAutoPtr<HierarchicalDirectSolver>(parts);
    default:
        STOP;
    }
}

} // namespace Tessra
