#include "renderer/gi/GiSolvers.h"

#include "base/common/Exception.h"
#include "renderer/api/Settings.h"
#include "renderer/api/StopTexts.h"
#include "renderer/gi/NoGiSolver.h"
#include "renderer/gi/irradianceCache/IcBvh.h"
#include "renderer/gi/irradianceCache/IcGiSolver.h"
#include "renderer/gi/irradianceCache/IcMultirefKdTree.h"
#include "renderer/gi/irradianceCache/IcMultirefOctree.h"
#include "renderer/gi/photonMap/PhotonMapGiSolver.h"
#include "renderer/gi/radianceCache/RadianceCacheGiSolver.h"
#include "renderer/gi/vpl/VplGiSolver.h"
#include "renderer/frame/FrameView.h"

namespace Tessra {

AutoPtr<Abstract::PrimaryGiSolver> makePrimaryGiSolver(FrameView* const frame) {
    int const type = frame->settings->value<SettingId::ShadingPrimarySolver>();
    switch (type) {
    case 0:
        return makeAutoPtr<NoGiSolver>();
    case 1:
    case 4:
        return makeAutoPtr<RadianceCacheGiSolver>(SolverParts::of(*frame));
    case 2:
        return makeAutoPtr<PhotonMapGiSolver>(SolverParts::of(*frame));
    case 3:
        return makeAutoPtr<VplGiSolver>(SolverParts::of(*frame), false);
    case 5: {
        IcSearchStructure const structure = frame->settings->value<SettingId::GiIcSearchStructure>();
        switch (structure) {
        case IcSearchStructure::MultipleOctree:
            return makeAutoPtr<IcGiSolver<IrradianceCache<IcMultirefOctree>>>(SolverParts::of(*frame));
        case IcSearchStructure::MultipleKdTree:
            return makeAutoPtr<IcGiSolver<IrradianceCache<IcMultirefKdTree>>>(SolverParts::of(*frame));
        case IcSearchStructure::BVH:
            return makeAutoPtr<IcGiSolver<IrradianceCache<IcBvh>>>(SolverParts::of(*frame));
        }
        throw Exception(String(StopText::PRIMARY_GI_IC_SEARCH_STRUCTURE));
    }
    default:
        throw Exception(String(StopText::PRIMARY_GI_SOLVER));
    }
}

AutoPtr<Abstract::SecondaryGiSolver> makeSecondaryGiSolver(FrameView* const frame) {
    int const type = frame->settings->value<SettingId::ShadingSecondarySolver>();
    switch (type) {
    case 0:
        return makeAutoPtr<NoGiSolver>();
    case 1:
        return AutoPtr<Abstract::SecondaryGiSolver>();
    case 2:
        return makeAutoPtr<PhotonMapGiSolver>(SolverParts::of(*frame));
    case 3:
        return makeAutoPtr<VplGiSolver>(SolverParts::of(*frame), false);
    case 4:
        return makeAutoPtr<RadianceCacheGiSolver>(SolverParts::of(*frame));
    default:
        throw Exception(String(StopText::SECONDARY_GI_SOLVER));
    }
}

namespace {

class SettingsGiSolverChoice final : public Abstract::GiSolverChoice {
public:
    AutoPtr<Abstract::PrimaryGiSolver> makePrimary(FrameView* const frame) const override {
        return makePrimaryGiSolver(frame);
    }
    AutoPtr<Abstract::SecondaryGiSolver> makeSecondary(FrameView* const frame) const override {
        return makeSecondaryGiSolver(frame);
    }
};

} // namespace

Abstract::GiSolverChoice const& settingsGiSolverChoice() {
    static SettingsGiSolverChoice const choice;
    return choice;
}

} // namespace Tessra
