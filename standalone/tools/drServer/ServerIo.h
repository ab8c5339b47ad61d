#pragma once

#include "base/string/String.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// Descriptors and bounded reads and writes of the slave server. Every wait ends at its deadline; a
// stop signal ends the server wherever it waits (the base library's one handler, Io::StopHook).
namespace Tessra::DrServer {

using Clock = std::chrono::steady_clock;

// Seconds a message may take once its first byte came; the bound of every write as well.
constexpr int MESSAGE_SECONDS = 10;
// Seconds a peer that the server waits on (a handshake, an upload) may send no byte before its
// link is given up, whatever its total time allows.
constexpr int IDLE_SECONDS = 10;
// The longest message frame a peer may send.
constexpr std::size_t MAX_MESSAGE_BYTES = 1 << 20;

// Ignores SIGPIPE: a write to a link that the peer closed fails instead of ending the server.
void ignoreBrokenLinks();

// Owns one descriptor.
class Fd {
public:
    explicit Fd(int const fd = -1) noexcept : mFd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    Fd(Fd&& other) noexcept : mFd(other.mFd) { other.mFd = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset(other.mFd);
            other.mFd = -1;
        }
        return *this;
    }
    int get() const noexcept { return mFd; }
    void reset(int fd = -1) noexcept;
    // Lets go of the descriptor without closing it: its new owner closes it.
    int release() noexcept {
        int const fd = mFd;
        mFd = -1;
        return fd;
    }

private:
    int mFd;
};

int remainingMs(Clock::time_point deadline);
// Whether the descriptor turns readable within `ms`.
bool waitReadable(int fd, int ms);
bool readExact(int fd, void* target, std::size_t count, Clock::time_point deadline);
// Writes everything within MESSAGE_SECONDS; sockets and files alike.
bool writeAll(int fd, void const* source, std::size_t count);

enum class Read { OK, QUIET, BROKEN };
// One message frame: its bytes up to the zero byte, at most MAX_MESSAGE_BYTES, all within
// MESSAGE_SECONDS of the first. QUIET when nothing came within `waitMs`.
Read readMessage(int fd, std::string& text, int waitMs);
bool writeMessage(int fd, std::string const& text);

// The value of root/element in a message; false when the message has none.
bool valueOf(std::string const& text, String const& root, char const* element, std::string& value);
// The text with "<", ">" and "&" escaped, for an XML element's value.
std::string escapeXml(std::string const& text);
// A text message for the master (M6).
std::string slaveMessage(std::string const& text);

// Listens on TCP `port` of the address (host byte order); an empty Fd when it cannot.
Fd listenTcp(std::uint32_t address, int port);
Fd bindUdp(std::uint32_t address, int port);
// Accepts one connection without waiting; the peer's address in host order. Empty when none waits.
Fd acceptFrom(int listener, std::uint32_t& peer);

} // namespace Tessra::DrServer
