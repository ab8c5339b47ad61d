#include "renderer/components/gi/NoGiSolver.h"

#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "renderer/api/Settings.h"
#include "renderer/api/StopTexts.h"
#include "renderer/components/gi/irradianceCache/IcGiSolver.h"
#include "renderer/components/gi/irradianceCache/IcMultirefOctree.h"
#include "renderer/components/gi/photonMap/PhotonMapGiSolver.h"
#include "renderer/components/gi/radianceCache/RadianceCacheGiSolver.h"
#include "renderer/components/gi/vpl/VplGiSolver.h"
#include "renderer/core/ComponentsFactory.h"
#include "renderer/core/InternalInterface.h"

namespace Tessra {

namespace {

// The refusal of a solver whose implementation the renderer does not have yet.
[[noreturn]] void refuseSolver(char const* setting, int const value, char const* solver) {
    throw Exception(String("The GI solver of \"") + String(setting) + String("\" value ") + toStr(value) +
                    String(" (") + String(solver) + String(") is not available in this renderer"));
}

} // namespace

AutoPtr<Abstract::PrimaryGiSolver> ComponentsFactory::getPrimaryGiSolver(InternalInterface* const core) {
    int const type = core->settings->value<SettingId::ShadingPrimarySolver>();
    switch (type) {
    case 0:
        return makeAutoPtr<NoGiSolver>();
    case 1:
    case 4:
        return makeAutoPtr<RadianceCacheGiSolver>(core);
    case 2:
        return makeAutoPtr<PhotonMapGiSolver>(core);
    case 3:
        return makeAutoPtr<VplGiSolver>(core, false);
    case 5: {
        IcSearchStructure const structure = core->settings->value<SettingId::GiIcSearchStructure>();
        switch (structure) {
        case IcSearchStructure::MultipleOctree:
            return makeAutoPtr<IcGiSolver<IrradianceCache<IcMultirefOctree>>>(core);
        case IcSearchStructure::MultipleKdTree:
            refuseSolver("gi.ic.searchStructure", int(structure), "irradiance cache, multi-reference kd-tree");
        case IcSearchStructure::BVH:
            refuseSolver("gi.ic.searchStructure", int(structure), "irradiance cache, BVH");
        }
        throw Exception(String(StopText::PRIMARY_GI_IC_SEARCH_STRUCTURE));
    }
    default:
        throw Exception(String(StopText::PRIMARY_GI_SOLVER));
    }
}

AutoPtr<Abstract::SecondaryGiSolver> ComponentsFactory::getSecondaryGiSolver(InternalInterface* const core) {
    int const type = core->settings->value<SettingId::ShadingSecondarySolver>();
    switch (type) {
    case 0:
        return makeAutoPtr<NoGiSolver>();
    case 1:
        return AutoPtr<Abstract::SecondaryGiSolver>();
    case 2:
        return makeAutoPtr<PhotonMapGiSolver>(core);
    case 3:
        return makeAutoPtr<VplGiSolver>(core, false);
    case 4:
        return makeAutoPtr<RadianceCacheGiSolver>(core);
    default:
        throw Exception(String(StopText::SECONDARY_GI_SOLVER));
    }
}

} // namespace Tessra
