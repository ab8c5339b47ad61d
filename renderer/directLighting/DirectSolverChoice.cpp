#include "renderer/directLighting/DirectSolverChoice.h"

#include "base/common/Exception.h"
#include "renderer/api/Settings.h"
#include "renderer/directLighting/CombinedDirectSolver.h"
#include "renderer/directLighting/GroupDirectSolver.h"
#include "renderer/directLighting/GroupDirectSolverNew.h"
#include "renderer/directLighting/lightCuts/HierarchicalDirectSolver.h"
#include "renderer/frame/FrameView.h"
#include "renderer/settingIds/SettingsEnums.h"

namespace Tessra {

AutoPtr<Abstract::DirectLightingSolver> makeDirectSolver(FrameView* const frame) {
    switch (frame->settings->value<SettingId::LightsSolver>()) {
    case LightSolverType::Combined:
        return makeAutoPtr<CombinedDirectSolver>(frame);
    case LightSolverType::GroupNew:
        return makeAutoPtr<GroupDirectSolverNew>(frame);
    case LightSolverType::Group:
        return makeAutoPtr<GroupDirectSolver>(frame);
    case LightSolverType::Photon:
        // The photon solver is not a direct solver.
        STOP;
    case LightSolverType::Hierarchical:
        return makeAutoPtr<HierarchicalDirectSolver>(frame);
    default:
        STOP;
    }
}

} // namespace Tessra
