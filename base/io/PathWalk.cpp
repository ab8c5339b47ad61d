#include "base/io/PathWalk.h"

#include "base/common/Exception.h"
#include "base/io/OwnedFolderPaths.h"
#include "base/io/PlantedEntries.h"
#include "base/system/SystemText.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace Tessra::Io::Detail {

namespace {

// The system's own limit on the links one path may pass through.
constexpr int MAX_LINK_HOPS = 40;

// An entry as it is, a link not followed: only its status and, for a link, its text are read.
constexpr int ENTRY_FLAGS = O_PATH | O_NOFOLLOW | O_CLOEXEC;
// A folder to walk from.
constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Puts the components of `text` before those still to walk; empty ones and "." name nothing, but a
// "." that ends the path is kept: the system takes the name before it for a folder, or fails.
// Returns whether the text ends the path on a mark of a folder, a '/' or a "." after its last name.
bool putFirst(std::deque<std::string>& pending, std::string const& text) {
    bool const endsPath = pending.empty();
    std::deque<std::string> parts;
    std::string lastPart;
    std::string lastName;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t const end = std::min(text.find('/', start), text.size());
        lastPart = text.substr(start, end - start);
        if (!lastPart.empty() && lastPart != ".") {
            parts.push_back(lastPart);
        }
        lastName = lastPart.empty() ? lastName : lastPart;
        start = end + 1;
    }
    bool const dotEnds = endsPath && lastName == ".";
    if (dotEnds) {
        parts.push_back(lastName);
    }
    pending.insert(pending.begin(), parts.begin(), parts.end());
    return endsPath && !text.empty() && (lastPart.empty() || dotEnds);
}

std::string joined(std::string const& folder, std::string const& name) {
    if (folder.empty()) {
        return name;
    }
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// ".." of a folder the walk has reached: its parent, as no link is left in it; above the start of
// a relative walk, one more "..".
std::string parentOf(std::string const& folder) {
    std::size_t const slash = folder.rfind('/');
    std::string const last = slash == std::string::npos ? folder : folder.substr(slash + 1);
    if (folder.empty() || last == "..") {
        return joined(folder, "..");
    }
    if (slash == std::string::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : folder.substr(0, slash);
}

FilePath pathOf(std::string const& text) {
    std::string const shown = text.empty() ? std::string(".") : text;
    return FilePath(Unix::fromSystemText(shown.c_str(), shown.size()));
}

// The text of an opened link; false, with errno, when it cannot be read.
bool readLink(int const link, std::string& text) {
    char bytes[PATH_MAX];
    ssize_t const length = ::readlinkat(link, "", bytes, sizeof(bytes));
    if (length < 0 || std::size_t(length) >= sizeof(bytes)) {
        errno = length < 0 ? errno : ENAMETOOLONG;
        return false;
    }
    text.assign(bytes, std::size_t(length));
    return true;
}

// The identity of what `name` leads to from `folder`, links followed: the mount it is reached on,
// where the system tells it (0 where it does not), its device and its inode; false where it leads
// nowhere.
bool identityAt(int const folder, char const* const name, std::array<std::uint64_t, 3>& identity) {
    struct statx status {};
    if (::statx(folder, name, 0, STATX_INO | STATX_MNT_ID, &status) != 0) {
        return false;
    }
    std::uint64_t const mount = (status.stx_mask & STATX_MNT_ID) != 0 ? status.stx_mnt_id : 0;
    identity = {mount, makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino};
    return true;
}

// The system's own links to what a process holds open (/proc/<pid>/fd/N, /proc/<pid>/root,
// /proc/<pid>/cwd) lead to that file or folder, not to their text, which only describes it:
// "pipe:[1234]", "/" of a process in another root or with mounts of its own, a path whose file
// has been replaced since. Such a link lies in a folder of the proc file system, and what following
// it opens is not what its text names from here (or it cannot be followed: the system's own open
// then fails as the link's would). Links elsewhere are ordinary, so a link that changes while it is
// looked at is never taken for one.
bool isOpenFileLink(int const folder, char const* const name, std::string const& text) {
    struct statfs system {};
    if (::fstatfs(folder, &system) != 0 || system.f_type != PROC_SUPER_MAGIC) {
        return false;
    }
    std::array<std::uint64_t, 3> opened{};
    std::array<std::uint64_t, 3> named{};
    return !identityAt(folder, name, opened) || !identityAt(folder, text.c_str(), named) || opened != named;
}

} // namespace

PathWalk::PathWalk(FilePath const& path) : mFollowed(path) {
    walk(startAtRootOrHere(std::string(path.platformStr().cStr())));
}

PathWalk::PathWalk(int const from, FilePath const& shownFrom, FilePath const& path) : mFollowed(shownFrom / path) {
    std::string const text(path.platformStr().cStr());
    if (text.starts_with('/')) {
        mFollowed = path;
        walk(startAtRootOrHere(text));
        return;
    }
    // The folder's path as the walk's own: without a trailing separator, "" for the current one.
    mReached = std::string(shownFrom.platformStr().cStr());
    while (mReached.size() > 1 && mReached.ends_with('/')) {
        mReached.pop_back();
    }
    mFolder.reset(::fcntl(from, F_DUPFD_CLOEXEC, 0));
    walk(text);
}

std::string PathWalk::startAtRootOrHere(std::string const& text) {
    // Step 0: a path inside a private folder of this process begins at the folder made
    // (OwnedFolderPaths.h); any other path at the root or the current folder.
    std::string below;
    mFolder = ownedFolderHolding(text, mReached, below);
    if (!mReached.empty()) {
        return below;
    }
    mReached = text.starts_with('/') ? "/" : "";
    mFolder.reset(::open(mReached.empty() ? "." : "/", FOLDER_FLAGS));
    return text;
}

void PathWalk::walk(std::string const& text) {
    if (!mFolder.isOpen()) {
        mError = errno;
        return;
    }
    // The path as messages name it, from the folder walked from.
    FilePath const shown = mFollowed;
    Components pending;
    mEndsOnFolderMark = putFirst(pending, text);
    // Step 1: each entry in turn, opened from the folder held, whose path holds no link.
    while (!pending.empty()) {
        std::string const name = pending.front();
        pending.pop_front();
        if (!(name == ".." ? walkUp(pending) : walkInto(name, pending, mHops, shown))) {
            break;
        }
    }
    // A walk that ends on a folder ("/", "..", a link to "/") names no entry in it.
    if (!mNamed) {
        mFolderText = mReached;
    }
    // Step 8: a path that ends on a mark of a folder ("out.png/", "folder/.") names a folder, which
    // the system neither makes nor opens for writing.
    if (mNamed && mError == 0 && mEndsOnFolderMark) {
        mError = EISDIR;
    }
    // The file the links lead to keeps the path's mark of a folder, which the system answers as here.
    if (mHops > 0) {
        mFollowed = pathOf(mNamed && mEndsOnFolderMark ? mReached + "/" : mReached);
    }
}

void PathWalk::endAt(std::string const& name, Components const& pending) {
    mFolderText = mReached;
    mName = name;
    mReached = joined(mReached, name);
    for (std::string const& rest : pending) {
        mReached = joined(mReached, rest);
    }
    mNamed = true;
}

bool PathWalk::walkUp(Components const& pending) {
    // Step 2: the parent of the folder held, the one its path names, as no link is left in it.
    Descriptor parent(::openat(mFolder.get(), "..", FOLDER_FLAGS));
    if (!parent.isOpen()) {
        mError = errno;
        endAt("..", pending);
        return false;
    }
    mFolder = std::move(parent);
    mReached = parentOf(mReached);
    return true;
}

bool PathWalk::walkInto(std::string const& name, Components& pending, int& hops, FilePath const& path) {
    Descriptor entry(::openat(mFolder.get(), name.c_str(), ENTRY_FLAGS));
    int const cause = errno;
    struct stat status {};
    if (entry.isOpen() && ::fstat(entry.get(), &status) != 0) {
        // An entry whose status cannot be read cannot be judged: it is not passed.
        int const unread = errno;
        throw Exception::fileAccess(pathOf(joined(mReached, name)), unread);
    }
    bool const found = entry.isOpen();
    // Step 3: a missing entry, one out of reach, or a file with more to walk below it: the system
    // goes no further either. The last name missing is the file to create.
    if (!found || (!S_ISLNK(status.st_mode) && !S_ISDIR(status.st_mode) && !pending.empty())) {
        mError = pending.empty() ? 0 : found ? ENOTDIR : cause;
        endAt(name, pending);
        return false;
    }
    if (S_ISLNK(status.st_mode)) {
        return walkLink(name, entry.get(), status, pending, hops, path);
    }
    // Step 4: a folder to walk into, or the last name.
    if (pending.empty()) {
        endAt(name, pending);
        return false;
    }
    mFolder = std::move(entry);
    mReached = joined(mReached, name);
    return true;
}

bool PathWalk::walkLink(std::string const& name, int const link, struct stat const& status, Components& pending,
                        int& hops, FilePath const& path) {
    // Step 5: a link, followed where the system would follow it, within its limit.
    std::string linked;
    if (!readLink(link, linked)) {
        mError = pending.empty() ? 0 : errno;
        endAt(name, pending);
        return false;
    }
    struct stat folder {};
    if (::fstat(mFolder.get(), &folder) != 0) {
        int const unread = errno;
        throw Exception::fileAccess(pathOf(mReached), unread);
    }
    refusePlantedEntry(pathOf(joined(mReached, name)), status, pathOf(mReached), folder);
    if (++hops > MAX_LINK_HOPS) {
        throw Exception::fileAccess(path, ELOOP);
    }
    // Step 6: a link to an open file is the file: the last name, or a folder walked through it.
    if (isOpenFileLink(mFolder.get(), name.c_str(), linked)) {
        if (pending.empty()) {
            mOpenFileLink = true;
            endAt(name, pending);
            return false;
        }
        Descriptor through(::openat(mFolder.get(), name.c_str(), FOLDER_FLAGS));
        if (!through.isOpen()) {
            mError = errno;
            endAt(name, pending);
            return false;
        }
        mFolder = std::move(through);
        mReached = joined(mReached, name);
        return true;
    }
    // Step 7: the link's text is walked next, from the root where it is absolute.
    if (linked.starts_with('/')) {
        mReached = "/";
        mFolder.reset(::open("/", FOLDER_FLAGS));
        if (!mFolder.isOpen()) {
            mError = errno;
            return false;
        }
    }
    mEndsOnFolderMark = putFirst(pending, linked) || mEndsOnFolderMark;
    return true;
}

FilePath PathWalk::folderPath() const {
    return pathOf(mFolderText);
}

} // namespace Tessra::Io::Detail
