#include "base/io/DataFolder.h"

#include "base/common/Exception.h"
#include "base/io/FolderOwnership.h"
#include "base/system/SystemText.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Io {

namespace {

// A new data folder holds this user's logs and caches alone.
constexpr mode_t PRIVATE_MODE = 0700;

// Opens and judges the data folder, making it first when `make` and it is missing; -1 with errno
// ENOENT for a missing folder not made.
int openDataFolder(FilePath const& folder, bool const make) {
    // The path is absolute: an empty parent is the root.
    std::string parentPath = Unix::toSystemText(folder.parentDirectory()).get();
    if (parentPath.empty()) {
        parentPath = "/";
    }
    std::string const name = Unix::toSystemText(folder.fileName()).get();
    int const parent = ::open(parentPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        throw Exception::fileAccess(folder, errno);
    }
    int own = -1;
    try {
        own = openOwnFolderAt(parent, name.c_str(), folder, FolderOrigin::FOUND);
        // Another run may make it meanwhile: then that one is judged.
        if (own < 0 && errno == ENOENT && make) {
            bool const made = ::mkdirat(parent, name.c_str(), PRIVATE_MODE) == 0;
            if (made || errno == EEXIST) {
                own = openOwnFolderAt(parent, name.c_str(), folder,
                                      made ? FolderOrigin::MADE_BY_THIS_RUN : FolderOrigin::FOUND);
            }
        }
    } catch (Exception const&) {
        ::close(parent);
        throw;
    }
    int const error = errno;
    ::close(parent);
    errno = error;
    return own;
}

} // namespace

FilePath makeDataFolder() {
    FilePath const folder = FilePath::getApplicationDataPath();
    int const own = openDataFolder(folder, true);
    if (own < 0) {
        throw Exception::fileAccess(folder, errno);
    }
    ::close(own);
    return folder;
}

void checkDataFolder() {
    FilePath const folder = FilePath::getApplicationDataPath();
    int const own = openDataFolder(folder, false);
    if (own >= 0) {
        ::close(own);
    } else if (errno != ENOENT) {
        throw Exception::fileAccess(folder, errno);
    }
}

} // namespace Tessra::Io
