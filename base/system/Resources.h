#pragma once

#include "base/io/FilePath.h"
#include "base/string/String.h"

namespace Tessra {

// Files that ship with the application. They lie in the folder "resources" beside the executable,
// or in the folder that the environment variable TESSRA_RESOURCES_DIR names.
class Resources {
public:
    Resources() = default;
    ~Resources() = default;

    // The absolute path of the resource `name` (file name with extension). The path is given even
    // when no such file ships; opening it then fails with the usual file-access error.
    FilePath getResourcePath(String const& name) const;
};

// The developer trace: the message is discarded.
void DEBUG_PRINT(String const& message);

} // namespace Tessra
