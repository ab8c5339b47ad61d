#include "base/io/FolderHold.h"

#include "base/common/Exception.h"
#include "base/io/Leftovers.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Tessra::Io::Detail {

namespace {

// A folder by its device and inode, whatever path reached it.
using FolderKey = std::pair<dev_t, ino_t>;

std::mutex gHoldsLock;
// Under gHoldsLock: the held folders, and those whose leftovers this process has removed.
std::map<FolderKey, std::weak_ptr<FolderHold::Held>> gHolds;
std::set<FolderKey> gTidied;

} // namespace

// One descriptor of a held folder, shared by the holds of the process.
class FolderHold::Held {
public:
    Held(int const descriptor, FolderKey const key) : mDescriptor(descriptor), mKey(key) {}
    ~Held() {
        {
            std::lock_guard<std::mutex> const guard(gHoldsLock);
            auto const found = gHolds.find(mKey);
            // A hold made since this one expired has taken its place.
            if (found != gHolds.end() && found->second.expired()) {
                gHolds.erase(found);
            }
        }
        // Drops the mark with the descriptor.
        ::close(mDescriptor);
    }
    Held(Held const&) = delete;
    Held& operator=(Held const&) = delete;

    int descriptor() const noexcept { return mDescriptor; }

private:
    int mDescriptor;
    FolderKey mKey;
};

FolderHold::FolderHold(int const folder, FilePath const& shown) {
    // The mark needs a descriptor open for reading; the folder itself, whatever its path names now.
    int descriptor = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0 && errno == EACCES) {
        descriptor = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    }
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0) {
        int const error = errno;
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        throw Exception::fileAccess(shown, error);
    }
    FolderKey const key(status.st_dev, status.st_ino);
    bool tidy = false;
    {
        std::lock_guard<std::mutex> const guard(gHoldsLock);
        mHeld = gHolds[key].lock();
        if (mHeld) {
            ::close(descriptor);
            return;
        }
        // Marked before any entry is made there, and before the leftovers are judged.
        markAsWritten(descriptor);
        mHeld = std::make_shared<Held>(descriptor, key);
        gHolds[key] = mHeld;
        tidy = gTidied.insert(key).second;
    }
    // Outside the lock: other threads of the process may make their entries meanwhile, which the
    // mark keeps.
    if (tidy) {
        removeLeftoversAt(descriptor);
    }
}

FolderHold::~FolderHold() = default;

int FolderHold::descriptor() const noexcept {
    return mHeld->descriptor();
}

} // namespace Tessra::Io::Detail
