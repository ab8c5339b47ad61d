// A pack file, opened as a render run opens a packed scene, and every entry of the packs a scene is
// sent in read to its end.
#include "standalone/PackFileVfs.h"
#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/InputFile.h"

#include <array>

namespace Tessra::Fuzzing::PackFile {

namespace {

// The scene of a packed scene, and the entries of the corpus's packs.
std::array<char const*, 3> const ENTRIES = {"export.scn", "mesh.bin", "empty"};
constexpr int BUFFER_BYTES = 256;

} // namespace

bool read(Input const input) {
    FilePath const path = inputFile(input, "fuzz.pack");
    if (!PackFileVfs::isPackFile(path)) {
        return false;
    }
    PackFileVfs const vfs(path);
    for (char const* const name : ENTRIES) {
        FilePath const entry{String(name)};
        if (!vfs.fileExists(entry)) {
            continue;
        }
        AutoPtr<Io::SeekableBinaryInputStream> const stream = vfs.openForReading(entry);
        std::uint8_t buffer[BUFFER_BYTES];
        while (stream->read(buffer, sizeof(buffer)) > 0) {
        }
    }
    return true;
}

} // namespace Tessra::Fuzzing::PackFile
