#include "base/io/MadeFolders.h"

#include "base/common/Exception.h"
#include "base/io/DescriptorRemoval.h"
#include "base/io/FolderOwnership.h"
#include "base/io/NamespaceIds.h"
#include "base/io/PathWalk.h"
#include "base/io/SharedFolders.h"
#include "base/io/StopsForTests.h"
#include "base/system/SystemText.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Io::Detail {

namespace {

// The modes of a new folder, before the umask: one along the path the caller named, and one the
// set makes for itself, which no other user may write in.
constexpr mode_t FOLDER_MODE = 0777;
constexpr mode_t OWN_FOLDER_MODE = 0755;
// A folder held to make, judge and write through, never a link swapped in for it.
constexpr int HELD_FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
// How often a folder is looked for and made while other processes make and remove it meanwhile.
constexpr int MAKE_ATTEMPTS = 4;

// The path's bytes as the system takes them; empty for an empty path.
std::string systemTextOf(FilePath const& path) {
    String::CharArray<char> const text = Unix::toSystemText(path.text());
    return text.get() == nullptr ? std::string() : std::string(text.get());
}

// The owner that this process's new entries in the opened folder `parent` show: this user, or on a
// share that shows every file as one owner, that owner. It is asked of the file system (an entry
// made there, newEntriesAt) only where the folder itself shows another owner.
uid_t newEntriesOwner(int const parent) {
    uid_t owner = ::geteuid();
    struct stat status {};
    NewEntries entries{};
    if (::fstat(parent, &status) == 0 && status.st_uid != owner && newEntriesAt(parent, entries)) {
        owner = entries.owner;
    }
    return owner;
}

// Whether the entry whose status is given is a folder this process made: a folder of this user, or of
// the owner its new entries show there.
bool isMadeHere(struct stat const& status, uid_t const entriesOwner) {
    return S_ISDIR(status.st_mode) && (status.st_uid == ::geteuid() || status.st_uid == entriesOwner);
}

// The refusal of a folder this run made whose name another user's entry, whose status is given, took
// before the run opened it.
Exception takenSince(FilePath const& shown, struct stat const& entry) {
    char const* const kind = S_ISDIR(entry.st_mode) ? "a folder" : S_ISLNK(entry.st_mode) ? "a link" : "an entry";
    return Exception(Exception::fileAccess(shown).getMessage() + String(": it belongs to ") +
                     String::fromUtf8(ownerText(entry.st_uid).c_str()) +
                     String(", though this run made it a moment before: another user has put ") + String(kind) +
                     String(" in its place, which is left as it is"));
}

} // namespace

MadeFolders::Made::Made(Descriptor heldParent, std::string madeName)
    : parent(std::move(heldParent)), name(std::move(madeName)) {}

MadeFolders::Made::~Made() {
    if (registration) {
        removeEmptyFolderIfHeld(parent.get(), name.c_str(), own.get());
    }
    // Released before the descriptors it names close.
    registration = nullptr;
}

MadeFolders::~MadeFolders() {
    // The innermost first, so that each folder is empty when its turn comes.
    while (!mMade.empty()) {
        mMade.pop_back();
    }
}

Descriptor MadeFolders::makeOne(int const parent, std::string const& name, mode_t const mode, FilePath const& shown) {
    uid_t const entriesOwner = newEntriesOwner(parent);
    bool const stop = stopAsked(WriteStep::FOLDER_MADE, shown);
    // Everything that may fail to allocate comes before the folder is made: from then on, the made
    // folder's record owns its descriptors and removes it however the set ends.
    auto made = std::make_unique<Made>(Descriptor(::fcntl(parent, F_DUPFD_CLOEXEC, 0)), name);
    if (!made->parent.isOpen()) {
        return Descriptor();
    }
    mMade.reserve(mMade.size() + 1);
    int const held = made->parent.get();
    int error = 0;
    // What took the name of the folder made before it was opened, when something did.
    struct stat taken {};
    bool wasTaken = false;
    try {
        made->registration = std::make_unique<StopRegistration>(
            StopRegistration::Kind::MADE_FOLDER, held, name,
            [&](int& own) {
                if (::mkdirat(held, name.c_str(), mode) != 0) {
                    return error = errno;
                }
                if (stop) {
                    ::raise(SIGSTOP);
                }
                // The name, not followed, opened at once: a folder of the run's owner is the one made;
                // anything else another user put in its place, and it stays as they left it.
                Descriptor opened(::openat(held, name.c_str(), HELD_FOLDER_FLAGS | O_NOFOLLOW));
                int const openError = errno;
                if (opened.isOpen() ? ::fstat(opened.get(), &taken) != 0
                                    : ::fstatat(held, name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) != 0) {
                    return error = opened.isOpen() ? errno : openError;
                }
                if (!isMadeHere(taken, entriesOwner)) {
                    wasTaken = true;
                    return error = EEXIST;
                }
                if (!opened.isOpen()) {
                    // The folder made, which could not be opened (no descriptor left), goes again.
                    ::unlinkat(held, name.c_str(), AT_REMOVEDIR);
                    return error = openError;
                }
                own = opened.get();
                made->own = std::move(opened);
                return 0;
            },
            shown);
    } catch (Exception const&) {
        if (wasTaken) {
            throw takenSince(shown, taken);
        }
        errno = error;
        return Descriptor();
    }
    Descriptor own(::fcntl(made->own.get(), F_DUPFD_CLOEXEC, 0));
    int const duplicated = errno;
    mMade.push_back(std::move(made));
    errno = duplicated;
    return own;
}

Descriptor MadeFolders::walkedFolder(HeldFolder const& current, std::string const& name, Kind const kind,
                                     FilePath const& shown) {
    FilePath const entry(Unix::fromSystemText(name.c_str(), name.size()));
    for (int attempt = 1;; ++attempt) {
        // Step 1: the entry as every writer's walk finds it: a link followed, one another user may have
        // planted refused by name.
        PathWalk const walk(current.get(), current.shown, entry);
        // A link whose text ends on a mark of a folder (a link to ".") leads to a folder, which is what
        // is asked for here: the system refuses such a path only to a file's open (EISDIR).
        if (walk.error() != 0 && walk.error() != EISDIR) {
            errno = walk.error();
            return Descriptor();
        }
        Descriptor found(
            ::openat(walk.folder(), walk.name(), HELD_FOLDER_FLAGS | (walk.endsOnOpenFileLink() ? 0 : O_NOFOLLOW)));
        if (found.isOpen()) {
            if (kind == Kind::SHARED) {
                refuseUnsharedFolder(found.get(), walk.folder(), shown);
            }
            return found;
        }
        // A link put there since the walk is walked again.
        if (errno == ELOOP && attempt < MAKE_ATTEMPTS) {
            continue;
        }
        if (errno != ENOENT) {
            return Descriptor();
        }
        // Step 2: missing, and made here; the missing end of a link is not made through.
        if (walk.passedLink()) {
            errno = EEXIST;
            return Descriptor();
        }
        Descriptor made = makeOne(walk.folder(), walk.name(), FOLDER_MODE, shown);
        if (made.isOpen() || errno != EEXIST || attempt == MAKE_ATTEMPTS) {
            return made;
        }
    }
}

Descriptor MadeFolders::ownFolder(int const current, std::string const& name, FilePath const& shown) {
    // Step 1: a folder that is there, or that another process makes meanwhile, judged as one the set
    // found.
    for (int attempt = 1;; ++attempt) {
        Descriptor found(openOwnFolderAt(current, name.c_str(), shown, FolderOrigin::FOUND));
        if (found.isOpen() || errno != ENOENT) {
            return found;
        }
        // Step 2: made here, and held by the descriptor opened as it was made, judged as the one this
        // run made.
        Descriptor made = makeOne(current, name, OWN_FOLDER_MODE, shown);
        if (made.isOpen()) {
            refuseForeignFolder(made.get(), current, shown, FolderOrigin::MADE_BY_THIS_RUN);
            return made;
        }
        if (errno != EEXIST || attempt == MAKE_ATTEMPTS) {
            return made;
        }
    }
}

bool MadeFolders::walkAlong(HeldFolder& current, FilePath const& path, Kind const kind) {
    std::string const text = systemTextOf(path);
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t const separator = text.find('/', begin);
        std::size_t const end = separator == std::string::npos ? text.size() : separator;
        std::string const name = text.substr(begin, end - begin);
        begin = end + 1;
        // An empty name or "." names the folder held.
        if (name.empty() || name == ".") {
            continue;
        }
        FilePath const shown = current.shown / FilePath(Unix::fromSystemText(name.c_str(), name.size()));
        Descriptor next =
            kind == Kind::OWN ? ownFolder(current.get(), name, shown) : walkedFolder(current, name, kind, shown);
        if (!next.isOpen()) {
            return false;
        }
        current = HeldFolder{std::make_shared<Descriptor const>(std::move(next)), shown};
    }
    return true;
}

bool MadeFolders::make(FilePath const& path, FilePath const& own, HeldFolder& made) {
    // The walk begins where the path does: at the root, or in the current folder.
    bool const absolute = systemTextOf(path).starts_with('/');
    // Owned before the allocation that shares it, which may fail.
    Descriptor start(::open(absolute ? "/" : ".", HELD_FOLDER_FLAGS));
    if (!start.isOpen()) {
        return false;
    }
    HeldFolder current{std::make_shared<Descriptor const>(std::move(start)), FilePath(String(absolute ? "/" : ""))};
    if (!walkAlong(current, path, Kind::PATH) || !walkAlong(current, own, Kind::OWN)) {
        return false;
    }
    made = HeldFolder{current.descriptor, own.isEmpty() ? path : path / own};
    return true;
}

bool MadeFolders::make(HeldFolder const& in, FilePath const& shared, FilePath const& own, HeldFolder& made) {
    HeldFolder current = in;
    if (!walkAlong(current, shared, Kind::SHARED) || !walkAlong(current, own, Kind::OWN)) {
        return false;
    }
    made = current;
    return true;
}

void MadeFolders::keep() {
    for (std::unique_ptr<Made> const& made : mMade) {
        made->registration = nullptr;
    }
}

} // namespace Tessra::Io::Detail
