#pragma once

#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tessra::Testing {

// Moves the calling thread, and the threads and processes it starts from then on, into a network
// namespace of its own in which only the loopback interface exists, up, with 127.0.0.0/8: a search
// of "this machine's networks" then stays on loopback. False where the system does not allow it
// (it takes the administrator's capability, which the test runs in CI have); the caller is then
// still in the machine's own namespace.
inline bool enterPrivateLoopbackNetwork() {
    if (::unshare(CLONE_NEWNET) != 0) {
        return false;
    }
    int const control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request = {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool const up = control >= 0 && ::ioctl(control, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(control, SIOCSIFFLAGS, &request) == 0);
    if (control >= 0) {
        ::close(control);
    }
    return up;
}

} // namespace Tessra::Testing
