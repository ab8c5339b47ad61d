/*
 * Makes the direct-lighting solver that the frame's settings select and hands its ownership to the
 * caller. The choice is read once per call, so a later change of the setting does not affect a
 * solver already made.
 */
#include "renderer/components/directLighting/DirectSolverChoice.h"

#include "base/common/Exception.h"
#include "renderer/api/Settings.h"
#include "renderer/components/directLighting/CombinedDirectSolver.h"
#include "renderer/components/directLighting/GroupDirectSolver.h"
#include "renderer/components/directLighting/GroupDirectSolverNew.h"
#include "renderer/components/directLighting/lightCuts/HierarchicalDirectSolver.h"
#include "renderer/frame/FrameView.h"
#include "renderer/settings/ids/SettingsEnums.h"

namespace Tessra {

AutoPtr<Abstract::DirectLightingSolver> makeDirectSolver(FrameView* const frame) {
    switch (frame->settings->value<SettingId::LightsSolver>()) {
    case LightSolverType::Combined:
        return makeAutoPtr<CombinedDirectSolver>(frame);
    case LightSolverType::GroupNew:
        return makeAutoPtr<GroupDirectSolverNew>(frame);
    case LightSolverType::Group:
        return makeAutoPtr<GroupDirectSolver>(frame);
    // No return follows STOP, so it must not come back: control would otherwise run on into the
    // Hierarchical case.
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
