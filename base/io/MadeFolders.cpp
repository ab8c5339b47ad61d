#include "base/io/MadeFolders.h"

#include "base/common/Exception.h"
#include "base/io/Descriptor.h"
#include "base/io/DescriptorRemoval.h"
#include "base/io/FolderOwnership.h"
#include "base/system/SystemText.h"

#include <cerrno>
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

} // namespace

MadeFolders::~MadeFolders() {
    for (auto made = mMade.rbegin(); made != mMade.rend(); ++made) {
        if (made->registration) {
            removeEmptyFolderIfHeld(made->parent, made->name.c_str(), made->own);
        }
        made->registration = nullptr;
        ::close(made->own);
        ::close(made->parent);
    }
}

int MadeFolders::makeOne(int const parent, std::string const& name, mode_t const mode) {
    // A descriptor of the parent of its own, registered with the folder and held as long.
    int const held = ::fcntl(parent, F_DUPFD_CLOEXEC, 0);
    if (held < 0) {
        return -1;
    }
    int error = 0;
    int made = -1;
    try {
        auto registration = std::make_unique<StopRegistration>(
            StopRegistration::Kind::MADE_FOLDER, held, name,
            [&](int& own) {
                if (::mkdirat(held, name.c_str(), mode) != 0) {
                    return error = errno;
                }
                own = ::openat(held, name.c_str(), HELD_FOLDER_FLAGS | O_NOFOLLOW);
                if (own < 0) {
                    error = errno;
                    ::unlinkat(held, name.c_str(), AT_REMOVEDIR);
                    return error;
                }
                made = own;
                return error;
            },
            FilePath());
        mMade.push_back(Made{held, made, name, std::move(registration)});
    } catch (Exception const&) {
        ::close(held);
        errno = error;
        return -1;
    }
    return ::fcntl(made, F_DUPFD_CLOEXEC, 0);
}

int MadeFolders::nextFolder(int const current, std::string const& name, bool const own, FilePath const& shown) {
    // Step 1: a folder that is there, or that another process makes meanwhile. Along the named path
    // a link is followed; a folder of the set's own is judged as one it found.
    for (int attempt = 1;; ++attempt) {
        int const found = own ? openOwnFolderAt(current, name.c_str(), shown, FolderOrigin::FOUND)
                              : ::openat(current, name.c_str(), HELD_FOLDER_FLAGS);
        if (found >= 0 || errno != ENOENT) {
            return found;
        }
        // Step 2: made here, and held by the descriptor opened as it was made: a folder of the set's
        // own is judged as the one this run made.
        Descriptor made(makeOne(current, name, own ? OWN_FOLDER_MODE : FOLDER_MODE));
        if (!made.isOpen()) {
            if (errno == EEXIST && attempt < MAKE_ATTEMPTS) {
                continue;
            }
            return -1;
        }
        if (own) {
            refuseForeignFolder(made.get(), current, shown, FolderOrigin::MADE_BY_THIS_RUN);
        }
        return made.release();
    }
}

bool MadeFolders::make(FilePath const& path, FilePath const& own, HeldFolder& made) {
    std::string const named = systemTextOf(path);
    std::string const text = named + (named.empty() || named.back() == '/' ? "" : "/") + systemTextOf(own);
    // The set's own folders begin where the named path ends.
    std::size_t const ownBegin = named.size();
    Descriptor current(::openat(AT_FDCWD, text.rfind('/', 0) == 0 ? "/" : ".", HELD_FOLDER_FLAGS));
    for (std::size_t begin = 0; current.isOpen() && begin < text.size();) {
        std::size_t const separator = text.find('/', begin);
        std::size_t const end = separator == std::string::npos ? text.size() : separator;
        std::string const name = text.substr(begin, end - begin);
        bool const isOwn = begin >= ownBegin;
        FilePath const shown(Unix::fromSystemText(text.c_str(), end));
        begin = end + 1;
        if (!name.empty()) {
            int const next = nextFolder(current.get(), name, isOwn, shown);
            int const error = errno;
            current.reset(next);
            errno = error;
        }
    }
    if (!current.isOpen()) {
        return false;
    }
    made = HeldFolder{std::make_shared<Descriptor const>(current.release()), own.isEmpty() ? path : path / own};
    return true;
}

void MadeFolders::keep() {
    for (Made& made : mMade) {
        made.registration = nullptr;
    }
}

} // namespace Tessra::Io::Detail
