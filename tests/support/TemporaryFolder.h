#pragma once

#include "base/io/FilePath.h"
#include "base/string/String.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Tessra::Testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end of
// its scope. mkdtemp makes it, so tests running at once in parallel processes never share one;
// `name` begins the folder's name and tells which test left a folder behind. Its path has its links
// resolved, so it equals the paths that the code under test resolves.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::string const& name = "tessra-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder from " + pattern);
        }
        mPath = std::filesystem::canonical(pattern);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }

    TemporaryFolder(TemporaryFolder const&) = delete;
    TemporaryFolder& operator=(TemporaryFolder const&) = delete;

    // The folder itself.
    std::filesystem::path const& path() const { return mPath; }

    // The path of an entry in the folder ("a/b" for one in a subfolder, "" for the folder itself
    // with a closing separator), as UTF-8 text.
    std::string file(std::string const& name) const { return (mPath / name).string(); }

    // The same path as the library's own file path.
    FilePath filePath(std::string const& name) const { return FilePath(String::fromUtf8(file(name).c_str())); }

private:
    std::filesystem::path mPath;
};

// Replaces the file's content with `bytes`, unchanged.
inline void writeFile(std::filesystem::path const& path, std::string const& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The file's bytes, unchanged; empty when it cannot be read.
inline std::string readFile(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace Tessra::Testing
