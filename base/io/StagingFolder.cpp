#include "base/io/StagingFolder.h"

#include "base/common/Exception.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <utility>

namespace Tessra::Io::Detail {

namespace {

// A folder by its device and inode, whatever path reached it.
using FolderKey = std::pair<dev_t, ino_t>;

std::mutex gStagingLock;
// Under gStagingLock: the staging folder of each folder, while one lives.
std::map<FolderKey, std::weak_ptr<OwnedFolder>> gStaging;

} // namespace

std::shared_ptr<OwnedFolder> stagingFolderIn(HeldFolder const& folder, FilePath const& shown) {
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0) {
        throw Exception::fileAccess(shown, errno);
    }
    FolderKey const key(status.st_dev, status.st_ino);
    std::lock_guard<std::mutex> const guard(gStagingLock);
    std::weak_ptr<OwnedFolder>& staging = gStaging[key];
    std::shared_ptr<OwnedFolder> held = staging.lock();
    if (!held) {
        // No name of its own: the form alone, hidden in the targets' folder.
        held = std::make_shared<OwnedFolder>(folder, String(), shown);
        staging = held;
    }
    return held;
}

} // namespace Tessra::Io::Detail
