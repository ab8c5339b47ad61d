/*
 * Looks the target up among the files already read and turns a match into an Exception that names
 * both paths; without a match it returns silently.
 */
#include "standalone/SourceProtection.h"

#include "base/common/Exception.h"
#include "base/io/FilesRead.h"

namespace Tessra {

void refuseWritingOverSources(String const& what, FilePath const& target, Io::FilesRead const& sources) {
    Optional<FilePath> const source = sources.sourceAt(target);
    if (source) {
        throw Exception(what + String(" '") + target.genericStr() + String("' would replace '") + source->genericStr() +
                        String("', which the scene was read from: choose another name or folder for it"));
    }
}

} // namespace Tessra
