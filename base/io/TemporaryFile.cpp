#include "base/io/TemporaryFile.h"

#include "base/common/Exception.h"
#include "base/io/FileSystem.h"
#include "base/string/ToStr.h"
#include "base/system/SystemText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Io::Detail {

namespace {

// What follows the target's name in every temporary name: MARKER, the process, '-', a count, ENDING.
constexpr char const* MARKER = ".tessra-";
constexpr char const* ENDING = ".tmp";

// How many names a replacement tries when a file of a dead process with this one's number is in
// the way.
constexpr int NAME_ATTEMPTS = 16;

bool isDigits(std::string const& text, std::size_t const begin, std::size_t const end) {
    return begin < end && std::all_of(text.begin() + std::ptrdiff_t(begin), text.begin() + std::ptrdiff_t(end),
                                      [](char const c) { return c >= '0' && c <= '9'; });
}

// The name's bytes as the system gives them: "<anything>.tessra-<digits>-<digits>.tmp".
bool isTemporaryBytes(std::string const& name) {
    std::size_t const endingLength = std::strlen(ENDING);
    if (name.size() <= endingLength || name.compare(name.size() - endingLength, endingLength, ENDING) != 0) {
        return false;
    }
    std::size_t const marker = name.rfind(MARKER);
    if (marker == std::string::npos) {
        return false;
    }
    std::size_t const process = marker + std::strlen(MARKER);
    std::size_t const dash = name.find('-', process);
    std::size_t const end = name.size() - endingLength;
    return dash != std::string::npos && dash < end && isDigits(name, process, dash) && isDigits(name, dash + 1, end);
}

// The folder of a path as the system takes it: "." for a bare name.
String folderOf(FilePath const& path) {
    String const folder = folderPrefixOf(path);
    return folder.isEmpty() ? String(".") : folder;
}

} // namespace

String folderPrefixOf(FilePath const& path) {
    return path.text().getSubstr(0, path.text().length() - path.fileName().length());
}

FilePath temporaryPathFor(FilePath const& target) {
    static std::atomic<unsigned> counter{0};
    String const suffix =
        String(MARKER) + toStr(int(::getpid())) + String("-") + toStr(int(counter.fetch_add(1))) + String(ENDING);
    String const name = target.fileName();
    // A name near the limit is cut, so that the suffix still fits.
    int kept = name.length();
    while (kept > 0 && Unix::systemTextLength(name.getSubstr(0, kept)) + Unix::systemTextLength(suffix) > NAME_MAX) {
        --kept;
    }
    return FilePath(folderPrefixOf(target) + name.getSubstr(0, kept) + suffix);
}

bool isTemporaryName(String const& name) {
    return isTemporaryBytes(Unix::toSystemText(name).get());
}

// A shared lock on a folder, one per folder and process: every temporary file of the process in
// that folder shares it, and the last one to end closes it.
class TemporaryFile::FolderHold {
public:
    explicit FolderHold(String const& folder) : mFolder(Unix::toSystemText(folder).get()) {
        std::lock_guard<std::mutex> const guard(sLock);
        Hold& hold = sHolds[mFolder];
        if (hold.users++ > 0) {
            return;
        }
        // A folder that cannot be opened for reading is not held; a later run cannot list it either.
        hold.descriptor = ::open(mFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Waits only while another run removes what ended runs left there.
        while (hold.descriptor >= 0 && ::flock(hold.descriptor, LOCK_SH) != 0 && errno == EINTR) {
        }
    }
    ~FolderHold() {
        std::lock_guard<std::mutex> const guard(sLock);
        auto const found = sHolds.find(mFolder);
        if (--found->second.users == 0) {
            if (found->second.descriptor >= 0) {
                ::close(found->second.descriptor);
            }
            sHolds.erase(found);
        }
    }
    FolderHold(FolderHold const&) = delete;
    FolderHold& operator=(FolderHold const&) = delete;

private:
    struct Hold {
        int descriptor = -1;
        int users = 0;
    };

    static inline std::mutex sLock;
    static inline std::map<std::string, Hold> sHolds;

    std::string mFolder;
};

TemporaryFile::TemporaryFile(FilePath const& target, FilePath const& destination)
    : mFolder(std::make_unique<FolderHold>(folderOf(destination))) {
    // A name is taken only by a file of a dead process that had this one's number; the next is free.
    for (int attempt = 1;; ++attempt) {
        mPath = temporaryPathFor(destination);
        try {
            mFile = std::make_unique<StopSignalFile>(mPath, target);
            return;
        } catch (Exception const&) {
            if (attempt == NAME_ATTEMPTS || !Io::fileExists(mPath)) {
                throw;
            }
        }
    }
}

TemporaryFile::~TemporaryFile() {
    if (!mPlaced) {
        removeFile(mPath);
    }
}

void removeAbandonedTemporaries(FilePath const& folder) {
    String const name = folder.isEmpty() ? String(".") : folder.text();
    int const descriptor = ::open(Unix::toSystemText(name).get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return;
    }
    // Exclusive only while no process holds the folder: then every temporary file there has lost
    // its writer. The lock goes with the descriptor.
    int const listed = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 ? ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0) : -1;
    DIR* const listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (listing == nullptr) {
        if (listed >= 0) {
            ::close(listed);
        }
        ::close(descriptor);
        return;
    }
    uid_t const user = ::geteuid();
    for (dirent const* entry = ::readdir(listing); entry != nullptr; entry = ::readdir(listing)) {
        struct stat status {};
        if (isTemporaryBytes(entry->d_name) &&
            ::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
            status.st_uid == user) {
            ::unlinkat(descriptor, entry->d_name, 0);
        }
    }
    ::closedir(listing);
    ::close(descriptor);
}

} // namespace Tessra::Io::Detail
