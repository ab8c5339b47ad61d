#pragma once

#include "base/common/AutoPtr.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"

#include <vector>

namespace Tessra {

struct SolverParts;

namespace Abstract {
class Settings;
class GiSolverChoice;
class PrimaryGiSolver;
class SecondaryGiSolver;
} // namespace Abstract

// The frame's primary GI solver, of the kind "shading.primarySolver" names: 0 path tracing
// (NoGiSolver), 1 and 4 the radiance cache, 2 the photon map, 3 virtual point lights, 5 the
// irradiance cache in the search structure "gi.ic.searchStructure" names; any other value, or a
// search structure outside 0-2, is refused with the STOP exception.
AutoPtr<Abstract::PrimaryGiSolver> makePrimaryGiSolver(SolverParts const& parts);

// The frame's secondary GI solver, of the kind "shading.secondarySolver" names: 0 path tracing
// (NoGiSolver), 1 none (null), 2 the photon map, 3 virtual point lights, 4 the radiance cache; any
// other value is refused with the STOP exception.
AutoPtr<Abstract::SecondaryGiSolver> makeSecondaryGiSolver(SolverParts const& parts);

// The choice a session lends its frames: the two functions above.
Abstract::GiSolverChoice const& settingsGiSolverChoice();

// A file that a GI solver of the frame writes: a cache it saves for later frames and runs.
struct GiCacheSave {
    // What writes the file, as the subject of a message: "The radiance cache".
    char const* role;
    FilePath file;
};

// The files that the solvers these settings choose will save: the radiance cache's file
// ("gi.rcache.file") where a radiance cache saves it, and the irradiance cache's incremental file
// where "gi.ic.incrementalBuild" extends it. A host judges them before the frame, as it judges its
// own outputs, also before an export, which computes no cache and leaves them as they are.
std::vector<GiCacheSave> giCacheSaves(Abstract::Settings const& settings);

// The dry run of each of those saves, before the frame and its precomputation: the steps of the
// replacement the caches are written through (Io::FileReplacement) short of writing, so that a
// missing folder or one that takes no files, a folder in the cache's place, or a name or path too
// long fails the run before its GI is spent. Throws one Exception with a line for each save that
// cannot be written, naming the cache, its file and the cause.
void checkGiCacheSaves(Abstract::Settings const& settings);

// The one line that tells a cache save that failed after the frame, whose message the radiance
// cache logged (LogMessage::ID_GI_CACHE_NOT_SAVED) as `logged`: worded as checkGiCacheSaves words
// a save refused before it, "The radiance cache '<file>' cannot be saved: <cause>", for a host
// that ends the run with it.
String giCacheSaveFailure(Abstract::Settings const& settings, String const& logged);

} // namespace Tessra
