#include "base/io/WritableFile.h"

#include "base/io/LinkFollowing.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Io::Detail {

namespace {

// Whether the walk ended on a link: only the system's links to open files ("/proc/self/fd/1" of a
// pipe) are left there, and the open follows them.
bool isLink(char const* const path) {
    struct stat status {};
    return ::lstat(path, &status) == 0 && S_ISLNK(status.st_mode);
}

} // namespace

std::FILE* openForWritingUntruncated(FilePath const& path, bool const append) {
    // Step 1: the path as every writer walks it; a link another user may have planted throws here.
    FilePath const followed = followedPath(path);
    String::CharArray<char> const text = followed.platformStr();
    // Step 2: the walk left no link to follow, so a link put in the file's place since is not
    // followed either.
    int const flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : 0) | (isLink(text.cStr()) ? 0 : O_NOFOLLOW);
    int const descriptor = ::open(text.cStr(), flags, 0666);
    if (descriptor < 0) {
        return nullptr;
    }
    // Step 3: the file that was opened is judged, not a name that may lead elsewhere by now; nothing
    // is written to it before.
    try {
        refusePlantedFile(followed, descriptor);
    } catch (...) {
        ::close(descriptor);
        throw;
    }
    std::FILE* const file = ::fdopen(descriptor, append ? "ab" : "wb");
    if (file == nullptr) {
        ::close(descriptor);
    }
    return file;
}

bool isSeekable(std::FILE* const file) {
    return ::lseek(::fileno(file), 0, SEEK_CUR) != -1 || errno != ESPIPE;
}

bool truncateRegularFile(std::FILE* const file) {
    struct stat status {};
    if (::fstat(::fileno(file), &status) != 0) {
        return false;
    }
    return !S_ISREG(status.st_mode) || ::ftruncate(::fileno(file), 0) == 0;
}

} // namespace Tessra::Io::Detail
