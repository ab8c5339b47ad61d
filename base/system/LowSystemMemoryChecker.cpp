/*
 * Registers a memory-pressure trigger with the kernel and polls it on a separate thread together
 * with an eventfd. Each pressure event runs the callback on that thread; the eventfd ends a wait
 * early when a stop is asked for. The two descriptors live as long as the object, so the thread
 * can be stopped and started again on them.
 */
#include "base/system/LowSystemMemoryChecker.h"

#include "base/thread/ThreadUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Tessra {
namespace {

constexpr std::uint64_t CHECKER_STACK_SIZE = 1048576;
// Some task stalled on memory for 150 ms within a 2 s window: a window of whole seconds is the
// form the kernel accepts from unprivileged processes.
constexpr char PRESSURE_TRIGGER[] = "some 150000 2000000";

int openPressureTrigger() {
    int const fd = open("/proc/pressure/memory", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // The length includes the terminating null. The trigger stays registered while the descriptor
    // is open, so it is returned open.
    if (write(fd, PRESSURE_TRIGGER, sizeof(PRESSURE_TRIGGER)) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int pollTimeout(long long const intervalMs) {
    // poll takes a negative time-out as endless, so -1 becomes 0; 3000000000 becomes 2147483647
    // instead of overflowing int.
    return static_cast<int>(std::clamp<long long>(intervalMs, 0, 2147483647));
}

} // namespace

LowSystemMemoryChecker::LowSystemMemoryChecker(long long const intervalMs)
    : mIntervalMs(intervalMs), mPressureFd(openPressureTrigger()), mWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

LowSystemMemoryChecker::~LowSystemMemoryChecker() {
    // The thread polls both descriptors, so it must end before they are closed.
    stop();
    if (mPressureFd >= 0) {
        close(mPressureFd);
    }
    if (mWakeFd >= 0) {
        close(mWakeFd);
    }
}

void LowSystemMemoryChecker::start(Callback const& callback) {
    stop();
    mCallback = callback;
    if (mCallback) {
        mThread = Thread(Thread::Params{CHECKER_STACK_SIZE}, [this] {
            Utils::setThreadName("_TESSRA_LowMemoryChecker");
            waitForLowMemoryNotificationLoop();
        });
    }
}

bool LowSystemMemoryChecker::stop() {
    if (!mThread.isJoinable()) {
        return false;
    }
    // Set before the wake-up, so that the loop finds the flag when its poll returns.
    mStopRequested = true;
    if (mWakeFd >= 0) {
        std::uint64_t const one = 1;
        [[maybe_unused]] ssize_t const written = write(mWakeFd, &one, sizeof(one));
    }
    bool const joined = mThread.join({});
    if (mWakeFd >= 0) {
        // Takes the counter back to 0; left readable, it would end every wait of the next thread
        // at once.
        std::uint64_t drained = 0;
        [[maybe_unused]] ssize_t const read = ::read(mWakeFd, &drained, sizeof(drained));
    }
    mStopRequested = false;
    return joined;
}

void LowSystemMemoryChecker::waitForLowMemoryNotificationLoop() {
    bool notified = waitOnce();
    // Tested between the wait and the callback: a notification that arrives with a stop request is
    // dropped.
    while (!mStopRequested) {
        if (notified && mCallback) {
            mCallback();
        }
        notified = waitOnce();
    }
}

bool LowSystemMemoryChecker::waitOnce() {
    pollfd fds[2];
    nfds_t count = 0;
    if (mWakeFd >= 0) {
        fds[count++] = pollfd{mWakeFd, POLLIN, 0};
    }
    if (mPressureFd >= 0) {
        fds[count++] = pollfd{mPressureFd, POLLPRI, 0};
    }
    // With nothing to poll, sleep out the interval rather than spin.
    if (count == 0) {
        Utils::sleep(std::max<long long>(mIntervalMs, 1));
        return false;
    }
    if (poll(fds, count, pollTimeout(mIntervalMs)) <= 0) {
        return false;
    }
    // The pressure entry is added last. Without one, this is the wake entry, which the mPressureFd
    // test rules out.
    pollfd const& pressure = fds[count - 1];
    return mPressureFd >= 0 && (pressure.revents & POLLPRI) != 0;
}

} // namespace Tessra
