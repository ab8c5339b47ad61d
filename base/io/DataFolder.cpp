#include "base/io/DataFolder.h"

#include "base/common/Exception.h"
#include "base/io/Descriptor.h"
#include "base/io/FolderOwnership.h"
#include "base/system/SystemText.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Io {

namespace {

// A new data folder, and one in the shared temporary folder, holds this user's logs and caches alone.
constexpr mode_t PRIVATE_MODE = 0700;
// The bits of a mode that chmod sets.
constexpr mode_t MODE_BITS = 07777;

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

// Gives the opened folder `own` the private mode where it has another (an earlier version made it
// readable by every user), through the descriptor, so that the folder judged is the one changed.
void makePrivate(int const own, FilePath const& folder) {
    struct stat status {};
    if (::fstat(own, &status) != 0) {
        throw Exception::fileAccess(folder, errno);
    }
    if ((status.st_mode & MODE_BITS) == PRIVATE_MODE) {
        return;
    }
    // A descriptor opened only to name the folder (O_PATH) takes no fchmod; its link under
    // /proc/self/fd leads to the folder it holds.
    std::string const held = "/proc/self/fd/" + std::to_string(own);
    if (::chmod(held.c_str(), PRIVATE_MODE) != 0) {
        throw Exception::fileAccess(folder, errno);
    }
}

} // namespace

FilePath makeDataFolder() {
    FilePath const folder = FilePath::getApplicationDataPath();
    // Step 1: the folder, made where it is missing, and judged the user's own.
    Detail::Descriptor const own(openDataFolder(folder, true));
    if (!own.isOpen()) {
        throw Exception::fileAccess(folder, errno);
    }
    // Step 2: without a home it lies in the temporary folder that every user shares, where it is
    // kept private; in a home it keeps the mode its user gave it.
    if (folder == FilePath::getTemporaryDirectoryPath() / folder.fileName()) {
        makePrivate(own.get(), folder);
    }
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
