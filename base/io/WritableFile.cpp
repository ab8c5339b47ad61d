#include "base/io/WritableFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Io::Detail {

std::FILE* openForWritingUntruncated(char const* const path, bool const append) {
    int const flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : 0);
    int const descriptor = ::open(path, flags, 0666);
    if (descriptor < 0) {
        return nullptr;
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
