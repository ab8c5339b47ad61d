#include "base/io/DataFolder.h"

#include "base/common/Exception.h"
#include "base/io/Descriptor.h"
#include "base/io/FolderOwnership.h"
#include "base/io/HeldName.h"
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

// Opens and judges the data folder, making it first when `make` and it is missing; none, with
// `error` telling why (ENOENT for a missing folder not made).
Detail::Descriptor openDataFolder(FilePath const& folder, bool const make, int& error) {
    // Step 1: its parent, walked as every writer walks a path (a link another user may have planted
    // there is refused by name) and held; the path is absolute, and an empty parent is the root.
    String const parentText = folder.parentDirectory();
    FilePath const parentPath(parentText.isEmpty() ? String("/") : parentText);
    HeldFolder const parent = HeldFolder::walked(parentPath, folder);
    std::string const name = Unix::toSystemText(folder.fileName()).get();
    // Step 2: the folder there, judged the user's own. Another run may make it meanwhile: then that
    // one is judged.
    Detail::Descriptor own(openOwnFolderAt(parent.get(), name.c_str(), folder, FolderOrigin::FOUND));
    if (!own.isOpen() && errno == ENOENT && make) {
        bool const made = ::mkdirat(parent.get(), name.c_str(), PRIVATE_MODE) == 0;
        if (made || errno == EEXIST) {
            own.reset(openOwnFolderAt(parent.get(), name.c_str(), folder,
                                      made ? FolderOrigin::MADE_BY_THIS_RUN : FolderOrigin::FOUND));
        }
    }
    error = own.isOpen() ? 0 : errno;
    return own;
}

// Gives the opened folder `own` the private mode where it has another (an earlier version made it
// readable by every user), through a descriptor of that folder, so that the folder judged is the
// one changed. The descriptor judged names the folder only (O_PATH), which takes no fchmod: the
// folder is opened anew from it, which needs no path and no /proc.
void makePrivate(int const own, FilePath const& folder) {
    struct stat status {};
    if (::fstat(own, &status) != 0) {
        throw Exception::fileAccess(folder, errno);
    }
    if ((status.st_mode & MODE_BITS) == PRIVATE_MODE) {
        return;
    }
    Detail::Descriptor const opened(::openat(own, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.isOpen() || ::fchmod(opened.get(), PRIVATE_MODE) != 0) {
        throw Exception::fileAccess(folder, errno);
    }
}

} // namespace

FilePath makeDataFolder() {
    FilePath const folder = FilePath::getApplicationDataPath();
    // Step 1: the folder, made where it is missing, and judged the user's own.
    int error = 0;
    Detail::Descriptor const own = openDataFolder(folder, true, error);
    if (!own.isOpen()) {
        throw Exception::fileAccess(folder, error);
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
    int error = 0;
    Detail::Descriptor const own = openDataFolder(folder, false, error);
    if (!own.isOpen() && error != ENOENT) {
        throw Exception::fileAccess(folder, error);
    }
}

} // namespace Tessra::Io
