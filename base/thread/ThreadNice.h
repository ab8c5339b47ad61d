#pragma once

#include <sys/types.h>

namespace Tessra::ThreadNice {

// Linux gives ordinary threads a single scheduling priority; what sets one thread above or below
// another is its nice value, which the kernel keeps per thread: from -20 (most urgent) to 19.
constexpr int MOST_URGENT = -20;
constexpr int LEAST_URGENT = 19;

// The worker levels of the scheduler, from -2 (lowest) to 2 (highest), as nice values around the
// process's own nice value `process`: the lowest level is the least urgent nice value, the level
// below normal halfway down to it, normal the process's own value, the level above normal halfway
// up to the most urgent value and the highest level that value. Halves round away from `process`,
// so the two levels below normal are less urgent than the process wherever it is not already the
// least urgent, and the two above it more urgent wherever it is not already the most urgent.
int niceOfLevel(int level, int process);

// The nice value of the process (of its main thread, which the threads it starts inherit).
int processNice();

// Gives the thread `tid` the nice value; false when the system refuses (a more urgent value than
// an unprivileged process may take).
bool setThreadNice(pid_t tid, int nice);

// The calling thread's kernel thread id.
pid_t currentThreadId();

} // namespace Tessra::ThreadNice
