#include "base/system/InterprocessEvent.h"

#include "base/common/Exception.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace Tessra {
namespace {

constexpr int MAX_NAME_LENGTH = 30;
constexpr mode_t PERMISSIONS = 0600;

int openFlags(InterprocessEvent::CreateMode const mode) {
    switch (mode) {
    case InterprocessEvent::CreateMode::CreateOrOpen:
        return O_CREAT;
    case InterprocessEvent::CreateMode::CreateNew:
        return O_CREAT | O_EXCL;
    case InterprocessEvent::CreateMode::OpenExisting:
        return 0;
    }
    return 0;
}

timespec deadlineAfter(long long const timeoutMs) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    long long const ms = timeoutMs > 0 ? timeoutMs : 0;
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

} // namespace

InterprocessEvent::InterprocessEvent(String const& name, CreateMode const mode) {
    if (name.length() == 0 || name.length() > MAX_NAME_LENGTH) {
        throw Exception("Could not create InterprocessEvent (name is too short or long).");
    }
    // Each user has events of their own under a name: the system's name carries the user's number,
    // so that an event another user made under the same name (readable by its owner only) neither
    // refuses this user nor hands over its count.
    std::string const systemName = std::string(String::toNative(name).cStr()) + "." + std::to_string(::getuid());
    mHandle = sem_open(systemName.c_str(), openFlags(mode), PERMISSIONS, 0u);
    if (mHandle != SEM_FAILED) {
        return;
    }
    int const error = errno;
    mHandle = nullptr;
    if (mode == CreateMode::CreateNew && error == EEXIST) {
        throw Exception("InterprocessEvent " + name.quoted() + " already exists.");
    }
    if (mode == CreateMode::OpenExisting && error == ENOENT) {
        throw Exception("InterprocessEvent " + name.quoted() + " does not exist.");
    }
    throw Exception("Could not create InterprocessEvent " + name.quoted() + " (" + String::fromUtf8(std::strerror(error)) +
                    ")");
}

InterprocessEvent::~InterprocessEvent() {
    sem_close(mHandle);
}

void InterprocessEvent::set() {
    sem_post(mHandle);
}

bool InterprocessEvent::wait(Optional<long long> const timeoutMs) {
    if (!timeoutMs) {
        while (sem_wait(mHandle) != 0) {
            if (errno != EINTR) {
                return false;
            }
        }
        return true;
    }
    // An absolute deadline keeps interrupted waits from stretching the time-out.
    timespec const deadline = deadlineAfter(*timeoutMs);
    while (sem_timedwait(mHandle, &deadline) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

} // namespace Tessra
