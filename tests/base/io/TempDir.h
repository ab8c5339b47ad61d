/*
 * Gives a test its own directory on disk, and helpers that write and read whole files in binary.
 * The directory lives as long as the object, so the object must outlive the use of its files.
 */
#pragma once

#include "base/io/FilePath.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace Tessra::Io::Testing {

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessra-io-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the string must be writable and holds the
        // real name afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        mPath = pattern;
    }
    // Two copies would both delete the same directory.
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    ~TempDir() {
        // With an error code, a failed removal doesn't throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }

    std::string path(std::string const& name) const { return mPath + "/" + name; }
    FilePath filePath(std::string const& name) const { return FilePath(String(path(name).c_str())); }
    std::string const& root() const { return mPath; }

private:
    std::string mPath;
};

inline void writeFile(std::string const& path, std::string const& bytes) {
    // The temporary stream closes at the end of the statement, so a reader that follows finds the
    // bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string readFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace Tessra::Io::Testing
