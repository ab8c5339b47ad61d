#include "base/io/PathWalk.h"

#include "base/common/Exception.h"
#include "base/io/PlantedEntries.h"
#include "base/system/SystemText.h"

#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Io::Detail {

namespace {

// The system's own limit on the links one path may pass through.
constexpr int MAX_LINK_HOPS = 40;

// An entry as it is, a link not followed: only its status and, for a link, its text are read.
constexpr int ENTRY_FLAGS = O_PATH | O_NOFOLLOW | O_CLOEXEC;
// A folder to walk from.
constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

using Components = std::deque<std::string>;

// Puts the components of `text` before those still to walk; empty ones and "." name nothing.
void putFirst(Components& pending, std::string const& text) {
    Components parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t const end = std::min(text.find('/', start), text.size());
        std::string const part = text.substr(start, end - start);
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    pending.insert(pending.begin(), parts.begin(), parts.end());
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

// The system's own links to open files ("/proc/self/fd/1" of a pipe names "pipe:[1234]") lead to
// a file that the link reaches but its text does not.
bool isOpenFileLink(int const folder, char const* const name, std::string const& text) {
    struct stat status {};
    return ::fstatat(folder, text.c_str(), &status, 0) != 0 && ::fstatat(folder, name, &status, 0) == 0;
}

} // namespace

PathWalk::PathWalk(FilePath const& path) : mFollowed(path) {
    std::string const text(path.platformStr().cStr());
    std::string reached = text.starts_with('/') ? "/" : "";
    mFolder.reset(::open(reached.empty() ? "." : "/", FOLDER_FLAGS));
    if (!mFolder.isOpen()) {
        mError = errno;
        return;
    }
    Components pending;
    putFirst(pending, text);
    int hops = 0;
    bool named = false;
    // Ends the walk at `name` in the folder held; what is still to walk stays as given.
    auto const endAt = [&](std::string const& name) {
        mFolderText = reached;
        mName = name;
        reached = joined(reached, name);
        for (std::string const& rest : pending) {
            reached = joined(reached, rest);
        }
        named = true;
    };
    // Step 1: each entry in turn, opened from the folder held, whose path holds no link.
    while (!pending.empty()) {
        std::string const name = pending.front();
        pending.pop_front();
        if (name == "..") {
            Descriptor parent(::openat(mFolder.get(), "..", FOLDER_FLAGS));
            if (!parent.isOpen()) {
                mError = errno;
                endAt(name);
                break;
            }
            mFolder = std::move(parent);
            reached = parentOf(reached);
            continue;
        }
        Descriptor entry(::openat(mFolder.get(), name.c_str(), ENTRY_FLAGS));
        struct stat status {};
        bool const found = entry.isOpen() && ::fstat(entry.get(), &status) == 0;
        int const cause = errno;
        // Step 2: a missing entry, one out of reach, or a file with more to walk below it: the
        // system goes no further either. The last name missing is the file to create.
        if (!found || (!S_ISLNK(status.st_mode) && !S_ISDIR(status.st_mode) && !pending.empty())) {
            mError = pending.empty() ? 0 : found ? ENOTDIR : cause;
            endAt(name);
            break;
        }
        // Step 3: a folder to walk into, or the last name.
        if (!S_ISLNK(status.st_mode)) {
            if (pending.empty()) {
                endAt(name);
                break;
            }
            mFolder = std::move(entry);
            reached = joined(reached, name);
            continue;
        }
        // Step 4: a link, followed where the system would follow it, within its limit.
        std::string linked;
        if (!readLink(entry.get(), linked)) {
            mError = pending.empty() ? 0 : errno;
            endAt(name);
            break;
        }
        struct stat folder {};
        if (::fstat(mFolder.get(), &folder) == 0) {
            refusePlantedEntry(pathOf(joined(reached, name)), status, pathOf(reached), folder);
        }
        if (++hops > MAX_LINK_HOPS) {
            throw Exception::fileAccess(path, ELOOP);
        }
        // Step 5: a link to an open file is the file: the last name, or a folder walked through it.
        if (isOpenFileLink(mFolder.get(), name.c_str(), linked)) {
            if (pending.empty()) {
                mOpenFileLink = true;
                endAt(name);
                break;
            }
            Descriptor through(::openat(mFolder.get(), name.c_str(), FOLDER_FLAGS));
            if (!through.isOpen()) {
                mError = errno;
                endAt(name);
                break;
            }
            mFolder = std::move(through);
            reached = joined(reached, name);
            continue;
        }
        if (linked.starts_with('/')) {
            reached = "/";
            mFolder.reset(::open("/", FOLDER_FLAGS));
            if (!mFolder.isOpen()) {
                mError = errno;
                break;
            }
        }
        putFirst(pending, linked);
    }
    // A walk that ends on a folder ("/", "..", a link to a folder) names no entry in it.
    if (!named) {
        mFolderText = reached;
    }
    if (hops > 0) {
        mFollowed = pathOf(reached);
    }
}

FilePath PathWalk::folderPath() const {
    return pathOf(mFolderText);
}

} // namespace Tessra::Io::Detail
