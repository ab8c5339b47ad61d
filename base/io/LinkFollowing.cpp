#include "base/io/LinkFollowing.h"

#include "base/common/Exception.h"
#include "base/system/SystemText.h"

#include <cerrno>
#include <climits>
#include <deque>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Io {

namespace {

// The system's own limit on the links one path may pass through.
constexpr int MAX_LINK_HOPS = 40;

// A folder every user may add entries to, while only an entry's owner may remove it (as /tmp): the
// kind of shared folder in which the system protects links and regular files.
constexpr mode_t SHARED_STICKY = S_ISVTX | S_IWOTH;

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

// The folder of a walk as the system takes it: the empty folder of a relative walk is the working one.
char const* systemFolder(std::string const& folder) {
    return folder.empty() ? "." : folder.c_str();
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

bool exists(std::string const& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

FilePath pathOf(std::string const& text) {
    return FilePath(Unix::fromSystemText(text.c_str(), text.size()));
}

// Whether an entry of `owner` in `folder` is one another user may have planted: the rule the
// system applies where fs.protected_symlinks and fs.protected_regular are set, for this user.
bool mayBePlanted(std::string const& folder, uid_t const owner) {
    struct stat status {};
    return owner != ::geteuid() && ::stat(systemFolder(folder), &status) == 0 &&
           (status.st_mode & SHARED_STICKY) == SHARED_STICKY && status.st_uid != owner;
}

// Where a planted entry lies and whose it is, as the end of a refusal's message.
String plantedIn(std::string const& folder, uid_t const owner) {
    return String(": it lies in '") + pathOf(systemFolder(folder)).genericStr() +
           String("', a sticky folder that every user may write, and belongs to user ") +
           String::fromUtf8(std::to_string(owner).c_str()) +
           String(", neither this user nor the folder's owner, so another user may have planted it; remove it or "
                  "choose another name");
}

void refuseProtectedLink(std::string const& link, std::string const& folder, uid_t const owner) {
    if (mayBePlanted(folder, owner)) {
        throw Exception(String("The link '") + pathOf(link).genericStr() + String("' is not followed") +
                        plantedIn(folder, owner));
    }
}

// The text of a link; nothing when it cannot be read.
bool readLink(std::string const& link, std::string& text) {
    char bytes[PATH_MAX];
    ssize_t const length = ::readlink(link.c_str(), bytes, sizeof(bytes));
    if (length < 0 || std::size_t(length) >= sizeof(bytes)) {
        return false;
    }
    text.assign(bytes, std::size_t(length));
    return true;
}

// The system's own links to open files ("/proc/self/fd/1" of a pipe names "pipe:[1234]") lead to
// a file that the link reaches but its text does not.
bool isOpenFileLink(std::string const& link, std::string const& folder, std::string const& text) {
    return !exists(text.starts_with('/') ? text : joined(folder, text)) && exists(link);
}

// A regular file in a folder where another user may have planted it.
void refusePlanted(FilePath const& path, struct stat const& file) {
    if (!S_ISREG(file.st_mode)) {
        return;
    }
    std::string const text(path.platformStr().cStr());
    std::size_t const slash = text.rfind('/');
    std::string const folder = slash == std::string::npos ? std::string() : slash == 0 ? "/" : text.substr(0, slash);
    if (mayBePlanted(folder, file.st_uid)) {
        throw Exception(String("The file '") + path.genericStr() + String("' is not written") +
                        plantedIn(folder, file.st_uid));
    }
}

} // namespace

FilePath followedPath(FilePath const& path) {
    std::string const text(path.platformStr().cStr());
    std::string reached = text.starts_with('/') ? "/" : "";
    Components pending;
    putFirst(pending, text);
    int hops = 0;
    // Step 1: each component in turn, the path reached so far holding no link.
    while (!pending.empty()) {
        std::string const name = pending.front();
        pending.pop_front();
        if (name == "..") {
            reached = parentOf(reached);
            continue;
        }
        std::string const entry = joined(reached, name);
        struct stat status {};
        bool const found = ::lstat(entry.c_str(), &status) == 0;
        // Step 2: a missing entry, one out of reach or a file with more to walk below it: the
        // system goes no further either, and the rest stays as given.
        if (!found || (!S_ISLNK(status.st_mode) && !S_ISDIR(status.st_mode) && !pending.empty())) {
            reached = entry;
            for (std::string const& rest : pending) {
                reached = joined(reached, rest);
            }
            break;
        }
        std::string linked;
        if (!S_ISLNK(status.st_mode) || !readLink(entry, linked)) {
            reached = entry;
            continue;
        }
        // Step 3: a link, followed where the system would follow it, within its limit.
        refuseProtectedLink(entry, reached, status.st_uid);
        if (++hops > MAX_LINK_HOPS) {
            throw Exception::fileAccess(path, ELOOP);
        }
        if (isOpenFileLink(entry, reached, linked)) {
            reached = entry;
            continue;
        }
        if (linked.starts_with('/')) {
            reached = "/";
        }
        putFirst(pending, linked);
    }
    if (hops == 0) {
        return path;
    }
    return pathOf(reached.empty() ? std::string(".") : reached);
}

void refusePlantedFile(FilePath const& path, int const descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) == 0) {
        refusePlanted(path, status);
    }
}

void refusePlantedFile(FilePath const& path) {
    struct stat status {};
    if (::lstat(path.platformStr().cStr(), &status) == 0) {
        refusePlanted(path, status);
    }
}

} // namespace Tessra::Io
