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
#include "renderer/shading/SolverParts.h"

namespace Tessra {

AutoPtr<Abstract::PrimaryGiSolver> makePrimaryGiSolver(SolverParts const& parts) {
    int const type = parts.settings->value<SettingId::ShadingPrimarySolver>();
    switch (type) {
    case 0:
        return makeAutoPtr<NoGiSolver>();
    case 1:
    case 4:
        return makeAutoPtr<RadianceCacheGiSolver>(parts);
    case 2:
        return makeAutoPtr<PhotonMapGiSolver>(parts);
    case 3:
        return makeAutoPtr<VplGiSolver>(parts, false);
    case 5: {
        IcSearchStructure const structure = parts.settings->value<SettingId::GiIcSearchStructure>();
        switch (structure) {
        case IcSearchStructure::MultipleOctree:
            return makeAutoPtr<IcGiSolver<IrradianceCache<IcMultirefOctree>>>(parts);
        case IcSearchStructure::MultipleKdTree:
            return makeAutoPtr<IcGiSolver<IrradianceCache<IcMultirefKdTree>>>(parts);
        case IcSearchStructure::BVH:
            return makeAutoPtr<IcGiSolver<IrradianceCache<IcBvh>>>(parts);
        }
        throw Exception(String(StopText::PRIMARY_GI_IC_SEARCH_STRUCTURE));
    }
    default:
        throw Exception(String(StopText::PRIMARY_GI_SOLVER));
    }
}

AutoPtr<Abstract::SecondaryGiSolver> makeSecondaryGiSolver(SolverParts const& parts) {
    int const type = parts.settings->value<SettingId::ShadingSecondarySolver>();
    switch (type) {
    case 0:
        return makeAutoPtr<NoGiSolver>();
    case 1:
        return AutoPtr<Abstract::SecondaryGiSolver>();
    case 2:
        return makeAutoPtr<PhotonMapGiSolver>(parts);
    case 3:
        return makeAutoPtr<VplGiSolver>(parts, false);
    case 4:
        return makeAutoPtr<RadianceCacheGiSolver>(parts);
    default:
        throw Exception(String(StopText::SECONDARY_GI_SOLVER));
    }
}

namespace {

class SettingsGiSolverChoice final : public Abstract::GiSolverChoice {
public:
    AutoPtr<Abstract::PrimaryGiSolver> makePrimary(SolverParts const& parts) const override {
        return makePrimaryGiSolver(parts);
    }
    AutoPtr<Abstract::SecondaryGiSolver> makeSecondary(SolverParts const& parts) const override {
        return makeSecondaryGiSolver(parts);
    }
};

} // namespace

Abstract::GiSolverChoice const& settingsGiSolverChoice() {
    static SettingsGiSolverChoice const choice;
    return choice;
}

} // namespace Tessra
