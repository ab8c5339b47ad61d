#include "base/io/MadeFolders.h"

#include "base/common/Exception.h"
#include "base/system/SystemText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Io::Detail {

namespace {

// The mode of a new folder, before the umask.
constexpr mode_t FOLDER_MODE = 0777;

// A descriptor that names a folder for the calls relative to it, a link followed.
int openFolder(int const parent, char const* const name) {
    return ::openat(parent, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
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

bool MadeFolders::makeOne(int const parent, std::string const& name) {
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
                error = ::mkdirat(held, name.c_str(), FOLDER_MODE) == 0 ? 0 : errno;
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

bool MadeFolders::make(FilePath const& path) {
    std::string const text = Unix::toSystemText(path.text()).get();
    int current = openFolder(AT_FDCWD, text.rfind('/', 0) == 0 ? "/" : ".");
    for (std::size_t begin = 0; current >= 0 && begin < text.size();) {
        std::size_t const separator = text.find('/', begin);
        std::size_t const end = separator == std::string::npos ? text.size() : separator;
        std::string const name = text.substr(begin, end - begin);
        begin = end + 1;
        if (name.empty()) {
            continue;
        }
        int next = openFolder(current, name.c_str());
        if (next < 0 && errno == ENOENT && makeOne(current, name)) {
            next = openFolder(current, name.c_str());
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
