#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace Tessra::Testing {

// The far end of a toolkit connection under test: a plain socket listening on a loopback port of
// the system's choice, which the test drives byte by byte. Every wait is bounded.
class LoopbackPeer {
public:
    static constexpr int WAIT_MS = 10000;

    LoopbackPeer() {
        mListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        EXPECT_EQ(::bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(mListener, 1), 0);
        ::getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~LoopbackPeer() {
        closePeer();
        ::close(mListener);
    }
    LoopbackPeer(LoopbackPeer const&) = delete;
    LoopbackPeer& operator=(LoopbackPeer const&) = delete;

    // Takes the connection; false when none came in time.
    bool accept() {
        pollfd waiting = {mListener, POLLIN, 0};
        if (::poll(&waiting, 1, WAIT_MS) != 1) {
            return false;
        }
        peer = ::accept(mListener, nullptr, nullptr);
        return peer >= 0;
    }
    void send(std::string const& bytes) const {
        ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Everything the peer receives until the other end closes.
    std::string receiveAll() const {
        std::string received;
        char buffer[65536];
        for (ssize_t got; (got = ::read(peer, buffer, sizeof(buffer))) > 0;) {
            received.append(buffer, std::size_t(got));
        }
        return received;
    }
    void closePeer() {
        if (peer >= 0) {
            ::close(peer);
            peer = -1;
        }
    }

    int port = 0;
    // The accepted connection, -1 before and after.
    int peer = -1;

private:
    int mListener = -1;
};

// The count that opens a blob or file frame: 8 bytes, little-endian.
inline std::string countBytes(std::uint64_t const count) {
    std::string bytes(8, '\0');
    for (int k = 0; k < 8; ++k) {
        bytes[std::size_t(k)] = char((count >> (8 * k)) & 0xFF);
    }
    return bytes;
}

} // namespace Tessra::Testing
