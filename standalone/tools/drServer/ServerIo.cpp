/*
 * Bounded socket input and output for the server, with messages framed as text closed by a zero
 * byte. Reads wait in poll before they call recv: readMessage gets each byte through readExact,
 * which waits in waitReadable. Waits count down to a fixed point of the steady clock, so a wait
 * resumed after a signal does not start its time afresh. The functions that open sockets keep the
 * descriptor in an Fd from the start, so their failure returns close it.
 */
#include "standalone/tools/drServer/ServerIo.h"

#include "renderer/distributed/DrProtocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tessra::DrServer {

void ignoreBrokenLinks() {
    std::signal(SIGPIPE, SIG_IGN);
}

// A negative value means that nothing is held, so the -1 of a failed socket call can be wrapped as
// it is and is not closed.
void Fd::reset(int const fd) noexcept {
    if (mFd >= 0) {
        ::close(mFd);
    }
    mFd = fd;
}

int remainingMs(Clock::time_point const deadline) {
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped at zero because poll takes a negative timeout as "wait without end"; a deadline
    // already past thus becomes a mere check.
    return int(std::max<long long>(0, left));
}

bool waitReadable(int const fd, int const ms) {
    pollfd waiting = {fd, POLLIN, 0};
    Clock::time_point const deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int const result = ::poll(&waiting, 1, remainingMs(deadline));
        // Only an interrupted poll is repeated. A link the peer closed also counts as readable
        // here, and the recv that follows reports its end.
        if (result >= 0 || errno != EINTR) {
            return result == 1;
        }
    }
}

bool readExact(int const fd, void* const target, std::size_t const count, Clock::time_point const deadline) {
    auto* const bytes = static_cast<char*>(target);
    for (std::size_t done = 0; done < count;) {
        if (!waitReadable(fd, remainingMs(deadline))) {
            return false;
        }
        ssize_t const got = ::recv(fd, bytes + done, count - done, 0);
        // Zero means that the peer closed the link. Bytes stored before a failure stay in the
        // target, so its content counts only after true.
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        done += std::size_t(got);
    }
    return true;
}

bool writeAll(int const fd, void const* const source, std::size_t const count) {
    auto const* const bytes = static_cast<char const*>(source);
    Clock::time_point const deadline = Clock::now() + std::chrono::seconds(MESSAGE_SECONDS);
    for (std::size_t done = 0; done < count;) {
        pollfd waiting = {fd, POLLOUT, 0};
        int const ready = ::poll(&waiting, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready != 1) {
            return false;
        }
        // SIGPIPE is ignored by the server.
        ssize_t const sent = ::write(fd, bytes + done, count - done);
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        done += std::size_t(sent);
    }
    return true;
}

// A peer that closes without sending gives BROKEN, not QUIET, since the closing makes the
// descriptor readable. After BROKEN the text may hold part of a message.
Read readMessage(int const fd, std::string& text, int const waitMs) {
    text.clear();
    if (!waitReadable(fd, waitMs)) {
        return Read::QUIET;
    }
    Clock::time_point const deadline = Clock::now() + std::chrono::seconds(MESSAGE_SECONDS);
    // Reading single bytes leaves whatever follows the zero byte in the socket for the next read.
    // A text of exactly 1048576 bytes still passes, as the loop runs once more for its zero byte;
    // one byte more ends it as BROKEN.
    for (char byte = 0; text.size() <= MAX_MESSAGE_BYTES;) {
        if (!readExact(fd, &byte, 1, deadline)) {
            return Read::BROKEN;
        }
        if (byte == 0) {
            return Read::OK;
        }
        text += byte;
    }
    return Read::BROKEN;
}

bool writeMessage(int const fd, std::string const& text) {
    // The extra byte is the closing zero of c_str(). A zero inside the text would end the frame
    // early for the reader.
    return writeAll(fd, text.c_str(), text.size() + 1);
}

bool valueOf(std::string const& text, String const& root, char const* const element, std::string& value) {
    String found;
    if (!Dr::xmlExtractElementValue(Dr::textFromBytes(text.data(), int(text.size())), root, String(element), found)) {
        return false;
    }
    Stack<char> const bytes = Dr::mirrorBytes(found);
    value.assign(bytes.data(), std::size_t(bytes.size()));
    return true;
}

std::string escapeXml(std::string const& text) {
    std::string escaped;
    // One pass over the input: the ampersands that the replacements bring in are not escaped
    // again.
    for (char const c : text) {
        switch (c) {
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '&': escaped += "&amp;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string slaveMessage(std::string const& text) {
    return "<TessraDrMessage>" + escapeXml(text) + "</TessraDrMessage>";
}

Fd listenTcp(std::uint32_t const address, int const port) {
    // Non-blocking, so that acceptFrom returns at once when no connection waits.
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    int const yes = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(std::uint16_t(port));
    local.sin_addr.s_addr = htonl(address);
    // A failed socket call is caught here too; the option call before it merely fails on -1.
    if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::listen(fd.get(), 16) != 0) {
        return Fd();
    }
    return fd;
}

Fd bindUdp(std::uint32_t const address, int const port) {
    // Unlike the listener this socket blocks, so a caller that must not hang has to wait for
    // readability first.
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    int const yes = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &yes, sizeof(yes));
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(std::uint16_t(port));
    local.sin_addr.s_addr = htonl(address);
    if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        return Fd();
    }
    return fd;
}

Fd acceptFrom(int const listener, std::uint32_t& peer) {
    sockaddr_in from = {};
    socklen_t length = sizeof(from);
    // The accepted socket blocks: its reads and writes wait through poll with deadlines.
    Fd fd(::accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC));
    // When accept fails, the address is still zero and so is the peer; the returned Fd tells
    // whether there is a connection.
    peer = ntohl(from.sin_addr.s_addr);
    return fd;
}

} // namespace Tessra::DrServer
