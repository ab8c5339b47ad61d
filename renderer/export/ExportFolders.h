#pragma once

#include "base/io/HeldName.h"
#include "renderer/export/ExportTarget.h"

namespace Tessra {

namespace Io {
class StagedFiles;
} // namespace Io

// The folders of one export, held from their judgement to the export's last file: the export
// folder, walked once (its missing folders made), and in it the scene's own folders of geometry and
// copies, each in its shared folder ("geometry/", "assets/"). Every file of the export is made
// through them, whatever their paths come to name meanwhile.
struct ExportFolders {
    Io::HeldFolder top;
    Io::HeldFolder assets;
    Io::HeldFolder geometry;
};

// Makes and judges the export's folders for the set `staged`, which removes those it made unless
// it is committed: the export folder walked as every writer walks a path (a link another user may
// have planted refused by name); "geometry/" and "assets/" in it taken only where they are this
// user's own or shared with a group of this user's (Io::refuseUnsharedFolder); the scene's own
// folders in them this user's alone (Io::refuseForeignFolder). Throws Exception naming a folder
// that cannot be made, or that is refused, and why.
ExportFolders makeExportFolders(Io::StagedFiles& staged, ExportTarget const& target);

// The export's dry run, before the scene is set up: its folders made and judged and its top-level
// files staged as the export does it, short of writing; whatever it made goes. Throws as the export
// would, naming the folder or file.
void checkExportable(ExportTarget const& target);

} // namespace Tessra
