#pragma once

#include "base/string/String.h"

#include <filesystem>

namespace Tessra::Testing {

// A folder of its own under the system's temporary folder, emptied when made and removed with
// everything in it.
struct TemporaryFolder {
    explicit TemporaryFolder(char const* const name) : path(std::filesystem::temp_directory_path() / name) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path); }

    TemporaryFolder(TemporaryFolder const&) = delete;
    TemporaryFolder& operator=(TemporaryFolder const&) = delete;

    // The path of a file in the folder.
    String file(char const* const name) const { return String::fromUtf8((path / name).string().c_str()); }

    std::filesystem::path path;
};

} // namespace Tessra::Testing
