/*
 * Creates the primary and the secondary GI solver that the session's settings name, each as a new
 * object owned by the caller. The two settings are numbered differently, so a number must be
 * looked up in its own switch. Numbers without a case end in an exception that carries the text
 * for that setting.
 */
#include "renderer/components/gi/NoGiSolver.h"

#include "base/common/Exception.h"
#include "renderer/api/Settings.h"
#include "renderer/api/StopTexts.h"
#include "renderer/components/gi/irradianceCache/IcBvh.h"
#include "renderer/components/gi/irradianceCache/IcGiSolver.h"
#include "renderer/components/gi/irradianceCache/IcMultirefKdTree.h"
#include "renderer/components/gi/irradianceCache/IcMultirefOctree.h"
#include "renderer/components/gi/photonMap/PhotonMapGiSolver.h"
#include "renderer/components/gi/radianceCache/RadianceCacheGiSolver.h"
#include "renderer/components/gi/vpl/VplGiSolver.h"
#include "renderer/core/ComponentsFactory.h"
#include "renderer/core/InternalInterface.h"

namespace Tessra {

AutoPtr<Abstract::PrimaryGiSolver> ComponentsFactory::getPrimaryGiSolver(InternalInterface* const session) {
    int const type = session->settings->value<SettingId::ShadingPrimarySolver>();
    switch (type) {
    case 0:
        return makeAutoPtr<NoGiSolver>();
    case 1:
    // Both numbers select the radiance cache here, while for the secondary solver only 4 does and
    // 1 means something else.
    case 4:
        return makeAutoPtr<RadianceCacheGiSolver>(session);
    case 2:
        return makeAutoPtr<PhotonMapGiSolver>(session);
    case 3:
        return makeAutoPtr<VplGiSolver>(session, false);
    case 5: {
        // The search structure is a template argument of the cache, so it is fixed when the solver
        // is made; using another one takes a new solver.
        IcSearchStructure const structure = session->settings->value<SettingId::GiIcSearchStructure>();
        switch (structure) {
        case IcSearchStructure::MultipleOctree:
            return makeAutoPtr<IcGiSolver<IrradianceCache<IcMultirefOctree>>>(session);
        case IcSearchStructure::MultipleKdTree:
            return makeAutoPtr<IcGiSolver<IrradianceCache<IcMultirefKdTree>>>(session);
        case IcSearchStructure::BVH:
            return makeAutoPtr<IcGiSolver<IrradianceCache<IcBvh>>>(session);
        }
        // Reached when the stored integer matches none of the enumerators. With no default label
        // in the switch, compilers can warn when a new enumerator lacks a case.
        throw Exception(String(StopText::PRIMARY_GI_IC_SEARCH_STRUCTURE));
    }
    default:
        throw Exception(String(StopText::PRIMARY_GI_SOLVER));
    }
}

AutoPtr<Abstract::SecondaryGiSolver> ComponentsFactory::getSecondaryGiSolver(InternalInterface* const session) {
    int const type = session->settings->value<SettingId::ShadingSecondarySolver>();
    switch (type) {
    case 0:
        return makeAutoPtr<NoGiSolver>();
    case 1:
        // An empty pointer and not a NoGiSolver as for 0, so callers must test the result before
        // they use it.
        return AutoPtr<Abstract::SecondaryGiSolver>();
    case 2:
        return makeAutoPtr<PhotonMapGiSolver>(session);
    case 3:
        return makeAutoPtr<VplGiSolver>(session, false);
    case 4:
        return makeAutoPtr<RadianceCacheGiSolver>(session);
    default:
        throw Exception(String(StopText::SECONDARY_GI_SOLVER));
    }
}

} // namespace Tessra
