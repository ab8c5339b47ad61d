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

// A slave server as the master (port 19668) or a slave core (port 19667) sees it: listens on the
// port of its own loopback address (127.0.46.<host>, one per test so that parallel test programs
// never meet) and speaks the link byte by byte, as the test scripts it. Every wait is bounded.
class FakeSlave {
public:
    static constexpr int WAIT_MS = 10000;

    explicit FakeSlave(int const host, int const port = 19668) : address("127.0.46." + std::to_string(host)) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int const yes = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_port = htons(std::uint16_t(port));
        ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0) << address;
        EXPECT_EQ(::listen(listener, 4), 0);
    }
    ~FakeSlave() {
        closeLink();
        ::close(listener);
    }
    FakeSlave(FakeSlave const&) = delete;
    FakeSlave& operator=(FakeSlave const&) = delete;

    // Takes the master's next connection; false when none came in time.
    bool accept() {
        closeLink();
        if (!readable(listener)) {
            return false;
        }
        link = ::accept(listener, nullptr, nullptr);
        return link >= 0;
    }
    void closeLink() {
        if (link >= 0) {
            ::close(link);
            link = -1;
        }
    }
    // One message frame without its zero byte; "<closed>" when the master closed first.
    std::string readMessage() {
        std::string text;
        for (char byte = 0; readBytes(&byte, 1);) {
            if (byte == 0) {
                return text;
            }
            text += byte;
        }
        return "<closed>";
    }
    // One blob frame; "<closed>" when it did not come whole.
    std::string readBlob() {
        std::uint64_t count = 0;
        if (!readBytes(&count, 8)) {
            return "<closed>";
        }
        std::string bytes(count, '\0');
        return readBytes(bytes.data(), count) ? bytes : "<closed>";
    }
    // True when the master has closed the link (nothing but the end arrives in time).
    bool masterClosed() {
        char byte = 0;
        return readable(link) && ::recv(link, &byte, 1, 0) == 0;
    }
    void send(std::string const& bytes) const {
        ASSERT_EQ(::send(link, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    void sendMessage(std::string const& text) const { send(text + std::string(1, '\0')); }
    static std::string count(std::uint64_t const value) { return std::string(reinterpret_cast<char const*>(&value), 8); }
    template <typename Bytes>
    void sendDump(Bytes const& dump) const {
        sendMessage("<TessraDrCommand><Command>DumpExr</Command></TessraDrCommand>");
        send(count(std::uint64_t(dump.size())) +
             std::string(reinterpret_cast<char const*>(dump.data()), std::size_t(dump.size())));
    }

    std::string const address;
    int link = -1;

private:
    static bool readable(int const descriptor) {
        pollfd waiting = {descriptor, POLLIN, 0};
        return ::poll(&waiting, 1, WAIT_MS) == 1;
    }
    bool readBytes(void* const target, std::size_t const count) {
        auto* const bytes = static_cast<char*>(target);
        for (std::size_t done = 0; done < count;) {
            if (!readable(link)) {
                return false;
            }
            ssize_t const got = ::recv(link, bytes + done, count - done, 0);
            if (got <= 0) {
                return false;
            }
            done += std::size_t(got);
        }
        return true;
    }

    int listener = -1;
};

} // namespace Tessra::Testing
