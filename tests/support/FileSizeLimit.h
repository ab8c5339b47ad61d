#pragma once

#include <csignal>
#include <sys/resource.h>

namespace Tessra::Testing {

// A full disk for this process: while the object lives, no file can grow beyond `bytes` (the
// limit on a file's size, RLIMIT_FSIZE), and a write that would grow one fails with EFBIG ("File
// too large") instead of raising SIGXFSZ. Files already larger can still be read and replaced.
// The previous limit and signal action come back at the end of the scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t const bytes) {
        ::getrlimit(RLIMIT_FSIZE, &mPrevious);
        mPreviousAction = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = mPrevious;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    FileSizeLimit(FileSizeLimit const&) = delete;
    FileSizeLimit& operator=(FileSizeLimit const&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &mPrevious);
        std::signal(SIGXFSZ, mPreviousAction);
    }

private:
    rlimit mPrevious{};
    void (*mPreviousAction)(int) = SIG_DFL;
};

} // namespace Tessra::Testing
