#pragma once

#include <gtest/gtest.h>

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

// A test program's environment, registered before every other one so that it runs before any
// thread starts: the program, and every thread and program it starts, in a loopback network of its
// own where the system allows it. The distributed-rendering tests listen on loopback addresses of
// their own and on the protocol's fixed ports; another run of the suite on the same machine (two
// work trees, a shared CI runner) would take the same ones. Where the system allows no such network
// the program stays in the machine's, and only one run of these tests at a time passes there.
class PrivateLoopbackNetwork : public ::testing::Environment {
public:
    void SetUp() override { enterPrivateLoopbackNetwork(); }
};

} // namespace Tessra::Testing
