// A material library with the files it names (textures, light profiles), read as a scene reads
// its libraries: into the definition tables that the scene's parsers share.
#include "standalone/parsers/Definitions.h"
#include "standalone/parsers/MaterialLibrary.h"
#include "standalone/parsers/MtlParserXml.h"
#include "standalone/parsers/NodeNaming.h"
#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/VirtualFolder.h"
#include "tests/renderer/meshFiles/MemoryVfs.h"
#include "tests/support/MapSettings.h"
#include "tests/support/RecordingLogger.h"

namespace Tessra::Fuzzing::MtlLibrary {

bool read(Input const input) {
    SharedPtr<Io::Testing::MemoryVfs> const vfs = makeSharedPtr<Io::Testing::MemoryVfs>();
    for (VirtualFile const& file : filesOf(input, "lib/mats.mtl")) {
        vfs->add(file.name, file.bytes);
    }
    Testing::RecordingLogger logger;
    Testing::MapSettings settings;
    NodeNaming naming;
    MapDefinitions maps;
    MaterialDefinitions materials;
    MtlParserXml parser(FilePath(String("lib/mats.mtl")), &logger, &settings, &naming, &maps, &materials,
                        SharedPtr<Io::Abstract::VirtualFileSystem>(vfs));
    loadMaterialLibrary(parser);
    return true;
}

} // namespace Tessra::Fuzzing::MtlLibrary
