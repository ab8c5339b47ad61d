#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace Tessra::Testing {

// A fresh folder under /tmp for one test, removed with everything in it afterwards. Made and
// removed with plain system calls so that the code under test plays no part in it.
class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/tessra-test-XXXXXX";
        if (!::mkdtemp(pattern)) {
            throw std::runtime_error("cannot create a scratch folder");
        }
        char* const resolved = ::realpath(pattern, nullptr);
        mPath = resolved;
        ::free(resolved);
    }
    ScratchFolder(ScratchFolder const&) = delete;
    ScratchFolder& operator=(ScratchFolder const&) = delete;
    ~ScratchFolder() {
        ::nftw(mPath.c_str(), &removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    std::string const& path() const { return mPath; }
    std::string operator/(std::string const& relative) const { return mPath + "/" + relative; }

    // Writes a file below the folder and gives its full path.
    std::string write(std::string const& relative, std::string const& content) const {
        std::string const full = *this / relative;
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }

    static std::string read(std::string const& full) {
        std::ifstream in(full, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    static int removeEntry(char const* path, struct stat const*, int, FTW*) {
        std::remove(path);
        return 0;
    }

    std::string mPath;
};

} // namespace Tessra::Testing
