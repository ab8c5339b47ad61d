#include "base/io/MadeFolders.h"

#include "base/common/Exception.h"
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

// A descriptor that names a folder for the calls relative to it: along the named path, a link
// followed; along the set's own folders, judged as its own.
int openFolder(int const parent, char const* const name, bool const own, FilePath const& shown) {
    return own ? openOwnFolderAt(parent, name, shown) : ::openat(parent, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The path's bytes as the system takes them; empty for an empty path.
std::string systemTextOf(FilePath const& path) {
    String::CharArray<char> const text = Unix::toSystemText(path.text());
    return text.get() == nullptr ? std::string() : std::string(text.get());
}

} // namespace

MadeFolders::~MadeFolders() {
    for (auto made = mMade.rbegin(); made != mMade.rend(); ++made) {
        if (made->registration) {
            ::unlinkat(made->parent, made->name.c_str(), AT_REMOVEDIR);
        }
        made->registration = nullptr;
        ::close(made->parent);
    }
}

bool MadeFolders::makeOne(int const parent, std::string const& name, mode_t const mode) {
    // A descriptor of the parent of its own, registered with the folder and held as long.
    int const held = ::fcntl(parent, F_DUPFD_CLOEXEC, 0);
    if (held < 0) {
        return false;
    }
    int error = 0;
    try {
        auto registration = std::make_unique<StopRegistration>(
            StopRegistration::Kind::MADE_FOLDER, held, name,
            [&](int&) {
                error = ::mkdirat(held, name.c_str(), mode) == 0 ? 0 : errno;
                return error;
            },
            FilePath());
        mMade.push_back(Made{held, name, std::move(registration)});
        return true;
    } catch (Exception const&) {
        ::close(held);
        // One that another process has just made is a folder to go into.
        errno = error;
        return error == EEXIST;
    }
}

bool MadeFolders::make(FilePath const& path, FilePath const& own) {
    std::string const named = systemTextOf(path);
    std::string const text = named + (named.empty() || named.back() == '/' ? "" : "/") + systemTextOf(own);
    // The set's own folders begin where the named path ends.
    std::size_t const ownBegin = named.size();
    int current = ::openat(AT_FDCWD, text.rfind('/', 0) == 0 ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t begin = 0; current >= 0 && begin < text.size();) {
        std::size_t const separator = text.find('/', begin);
        std::size_t const end = separator == std::string::npos ? text.size() : separator;
        std::string const name = text.substr(begin, end - begin);
        bool const isOwn = begin >= ownBegin;
        FilePath const shown(Unix::fromSystemText(text.c_str(), end));
        begin = end + 1;
        if (name.empty()) {
            continue;
        }
        int next = -1;
        try {
            next = openFolder(current, name.c_str(), isOwn, shown);
            if (next < 0 && errno == ENOENT && makeOne(current, name, isOwn ? OWN_FOLDER_MODE : FOLDER_MODE)) {
                next = openFolder(current, name.c_str(), isOwn, shown);
            }
        } catch (Exception const&) {
            ::close(current);
            throw;
        }
        int const error = errno;
        ::close(current);
        current = next;
        errno = error;
    }
    if (current < 0) {
        return false;
    }
    ::close(current);
    return true;
}

void MadeFolders::keep() {
    for (Made& made : mMade) {
        made.registration = nullptr;
    }
}

} // namespace Tessra::Io::Detail
