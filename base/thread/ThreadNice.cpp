#include "base/thread/ThreadNice.h"

#include "base/common/Exception.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Tessra::ThreadNice {

int niceOfLevel(int const level, int const process) {
    // Step counts rounded up: (distance + 1) / 2 is half the distance, rounded away from `process`.
    switch (level) {
    case -2:
        return LEAST_URGENT;
    case -1:
        return process + (LEAST_URGENT - process + 1) / 2;
    case 0:
        return process;
    case 1:
        return process - (process - MOST_URGENT + 1) / 2;
    case 2:
        return MOST_URGENT;
    }
    STOP;
}

int processNice() {
    // -1 is a valid nice value: only errno tells a failure apart. The process can always read its
    // own; should it not, its threads count as running at the default 0.
    errno = 0;
    int const nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    return errno == 0 ? nice : 0;
}

bool setThreadNice(pid_t const tid, int const nice) {
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

pid_t currentThreadId() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

} // namespace Tessra::ThreadNice
