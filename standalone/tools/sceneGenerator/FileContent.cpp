/*
 * Writes a byte string to disk through C stdio and reports a failed open, write or close as one
 * kind of exception.
 */
#include "standalone/tools/sceneGenerator/FileContent.h"

#include "base/common/Exception.h"

#include <cstdio>

namespace Tessra::SceneGenerator {

void writeFileContent(FilePath const& path, std::string const& bytes) {
    String::CharArray<char> const name = path.platformStr();
    std::FILE* const file = std::fopen(name.cStr(), "wb");
    if (file == nullptr) {
        throw Exception::fileAccess(path);
    }
    bool const written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose is tested first, so the handle is released even after a short write.
    if (std::fclose(file) != 0 || !written) {
        throw Exception::fileAccess(path);
    }
}

} // namespace Tessra::SceneGenerator
