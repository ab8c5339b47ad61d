#include "base/io/OwnedFolderPaths.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <utility>
#include <vector>

namespace Tessra::Io::Detail {

namespace {

struct Registered {
    std::string path;
    int folder;
};

// The registered folders, under the lock: a descriptor is opened anew from a registered one only
// while its owner cannot close it.
std::mutex gLock;
std::vector<Registered> gFolders;

// Whether `path` is `folder` or lies below it.
bool liesIn(std::string const& path, std::string const& folder) {
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

} // namespace

OwnedFolderPath::OwnedFolderPath(std::string path, int const folder) : mPath(std::move(path)) {
    std::lock_guard<std::mutex> const guard(gLock);
    gFolders.push_back(Registered{mPath, folder});
}

OwnedFolderPath::~OwnedFolderPath() {
    std::lock_guard<std::mutex> const guard(gLock);
    auto const found =
        std::find_if(gFolders.begin(), gFolders.end(), [this](Registered const& entry) { return entry.path == mPath; });
    if (found != gFolders.end()) {
        gFolders.erase(found);
    }
}

Descriptor ownedFolderHolding(std::string const& path, std::string& folder, std::string& rest) {
    Descriptor held;
    int error = 0;
    {
        std::lock_guard<std::mutex> const guard(gLock);
        // The innermost folder that holds the path: a staging folder inside a private folder is its
        // own.
        Registered const* holding = nullptr;
        for (Registered const& entry : gFolders) {
            if (liesIn(path, entry.path) && (holding == nullptr || entry.path.size() > holding->path.size())) {
                holding = &entry;
            }
        }
        if (holding == nullptr) {
            return held;
        }
        // A description of its own, which the walk or the open may keep after the folder's owner has
        // let it go.
        held.reset(::openat(holding->folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        error = errno;
        folder = holding->path;
        rest = path.substr(std::min(path.size(), holding->path.size() + 1));
    }
    errno = error;
    return held;
}

} // namespace Tessra::Io::Detail
