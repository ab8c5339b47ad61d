/*
 * Builds the GI solvers that the settings choose, and tells beforehand which cache files those
 * solvers will write and whether they can be written. The list of saves is worked out from the
 * settings alone, without a solver, so its conditions have to stay in step with the cases of the
 * two factory functions. The check before a frame and the message for a save that failed
 * afterwards share one helper, which keeps their wording alike.
 */
#include "renderer/gi/GiSolvers.h"

#include "base/common/Exception.h"
#include "base/io/DataFolder.h"
#include "base/io/FileReplacement.h"
#include "base/io/FileSystem.h"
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
        // Each structure named above returns, so only a stored value outside them gets here; the
        // throw also keeps this case from running on into the default one.
        throw Exception(String(StopText::PRIMARY_GI_IC_SEARCH_STRUCTURE));
    }
    default:
        throw Exception(String(StopText::PRIMARY_GI_SOLVER));
    }
}

// The numbers are not those of the primary solver throughout: 1 is a radiance cache there but no
// solver here, and 5 is refused here.
AutoPtr<Abstract::SecondaryGiSolver> makeSecondaryGiSolver(SolverParts const& parts) {
    int const type = parts.settings->value<SettingId::ShadingSecondarySolver>();
    switch (type) {
    case 0:
        return makeAutoPtr<NoGiSolver>();
    case 1:
        // Kind 0 gives a solver object, this one a null pointer, so a caller has to test the
        // result before using it.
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

// The kinds of "shading.primarySolver" and "shading.secondarySolver" whose solvers save a file.
constexpr int PRIMARY_RADIANCE_CACHE = 1;
// makePrimaryGiSolver builds the same solver for 1 and 4, so both have to count as a radiance
// cache when the saves are listed.
constexpr int PRIMARY_RADIANCE_CACHE_TYPE_4 = 4;
constexpr int PRIMARY_IRRADIANCE_CACHE = 5;
constexpr int SECONDARY_RADIANCE_CACHE = 4;

constexpr char const* RADIANCE_CACHE_ROLE = "The radiance cache";

// One line of a cache save that fails: the cache, its file and the cause.
String saveFailure(char const* const role, FilePath const& file, String const& cause) {
    return String(role) + String(" '") + file.genericStr() + String("' cannot be saved: ") + cause;
}

} // namespace

std::vector<GiCacheSave> giCacheSaves(Abstract::Settings const& settings) {
    int const primary = settings.value<SettingId::ShadingPrimarySolver>();
    // Of the primary solvers only the irradiance cache has a secondary solver made beside it.
    bool const irradianceCache = primary == PRIMARY_IRRADIANCE_CACHE;
    // Primary 5 with secondary 4 gives true, while primary 2 with secondary 4 gives false: the
    // secondary setting counts only beside the irradiance cache.
    bool const radianceCache =
        primary == PRIMARY_RADIANCE_CACHE || primary == PRIMARY_RADIANCE_CACHE_TYPE_4 ||
        (irradianceCache && settings.value<SettingId::ShadingSecondarySolver>() == SECONDARY_RADIANCE_CACHE);
    std::vector<GiCacheSave> saves;
    if (radianceCache && RadianceCacheGiSolver::savesCache(settings)) {
        saves.push_back({RADIANCE_CACHE_ROLE, RadianceCacheGiSolver::cacheFilePath(settings)});
    }
    // Not an alternative to the block above: primary 5 with secondary 4 can list both files, the
    // radiance cache's first.
    if (irradianceCache && settings.value<SettingId::GiIcIncrementalBuild>()) {
        saves.push_back({"The irradiance cache", IcGiSolverBase::cacheFilePath(settings)});
    }
    return saves;
}

void checkGiCacheSaves(Abstract::Settings const& settings) {
    FilePath const dataFolder = FilePath::getApplicationDataPath();
    String failures;
    for (GiCacheSave const& save : giCacheSaves(settings)) {
        // The radiance cache's default file lies in the application data folder, which its save
        // makes: a folder not there yet is no fault, and none is made before the frame; one that
        // is not this user's own is.
        bool const inDataFolder = save.file.parentDirectory() == dataFolder.text();
        // The try block sits inside the loop so that one failing save does not keep the next from
        // being checked; the failures are thrown together at the end.
        try {
            if (inDataFolder) {
                // Comes before the existence test, so an exception from it is reported as this
                // save's failure instead of being passed over by the continue below.
                Io::checkDataFolder();
                if (!Io::dirExists(dataFolder)) {
                    // Without a folder there is nothing to try the replacement in, so this save
                    // counts as passed.
                    continue;
                }
            }
            Io::checkReplaceable<Io::FileReplacement>(save.file);
        } catch (Exception const& error) {
            // The line break goes before every line but the first, so two failures read
            // "first\nsecond" with no break at the end.
            failures += String(failures.isEmpty() ? "" : "\n") + saveFailure(save.role, save.file, error.getMessage());
        }
    }
    if (!failures.isEmpty()) {
        throw Exception(failures);
    }
}

String giCacheSaveFailure(Abstract::Settings const& settings, String const& logged) {
    // The log keeps the solver's two lines; the cause is what follows their fixed part.
    String const fixedPart(RadianceCacheGiSolver::SAVE_FAILED_TEXT);
    // Text that does not begin with the fixed part is used whole as the cause, so no part of the
    // logged message is lost.
    String const cause = logged.startsWith(fixedPart) ? logged.getSubstr(fixedPart.length()) : logged;
    return saveFailure(RADIANCE_CACHE_ROLE, RadianceCacheGiSolver::cacheFilePath(settings), cause);
}

namespace {

// Offers the two factory functions through the interface a session lends out; it has no fields, so
// one object can serve every caller.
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
    // Made on the first call, which the language guards against concurrent callers, and kept until
    // the program ends, so the returned reference may be held across frames.
    static SettingsGiSolverChoice const choice;
    return choice;
}

} // namespace Tessra
