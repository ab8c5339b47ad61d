#include "base/ui/WxSocket.h"

#include "base/common/Exception.h"
#include "base/io/FileInputStream.h"
#include "base/io/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>
#include <poll.h>
#include <sys/socket.h>
#include <wx/socket.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "frame counts travel in host order");

namespace Tessra {

namespace {

constexpr std::uint32_t COUNT_BYTES = 8;
// Bytes of a blob read per wait: the buffer grows only by what has arrived.
constexpr std::uint32_t BLOB_PIECE_BYTES = 1u << 20;

using Clock = std::chrono::steady_clock;

void applyTimeout(wxSocketBase& socket, int const seconds) {
    if (socket.GetTimeout() != seconds) {
        socket.SetTimeout(seconds);
    }
}

// Whole milliseconds to the deadline; 0 or less when it has passed.
long long millisecondsLeft(Clock::time_point const deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

// A blocking toolkit socket (the form used off the UI thread) waits in the system without its
// time-out: its bytes move here, each wait bounded by the deadline. A closed or failed link closes
// the toolkit socket, so that it reads as unusable.
bool moveBlocking(wxSocketBase& socket, char* const bytes, std::uint32_t const count, Clock::time_point const deadline,
                  bool const reading) {
    int const descriptor = int(socket.GetSocket());
    for (std::uint32_t done = 0; done < count;) {
        long long const left = millisecondsLeft(deadline);
        pollfd waiting = {descriptor, short(reading ? POLLIN : POLLOUT), 0};
        int const ready = left > 0 ? ::poll(&waiting, 1, int(std::min<long long>(left, INT_MAX))) : 0;
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        ssize_t const moved = reading ? ::recv(descriptor, bytes + done, count - done, MSG_DONTWAIT)
                                      : ::send(descriptor, bytes + done, count - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (moved < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;
        }
        if (moved <= 0) {
            socket.Close();
            return false;
        }
        done += std::uint32_t(moved);
    }
    return true;
}

// Moves exactly `count` bytes before the deadline; false when fewer moved or the socket became
// unusable. A toolkit wait is cut to the whole seconds left.
bool moveBefore(wxSocketBase& socket, void* const bytes, std::uint32_t const count, Clock::time_point const deadline,
                bool const reading) {
    if (socket.GetFlags() & wxSOCKET_BLOCK) {
        return moveBlocking(socket, static_cast<char*>(bytes), count, deadline, reading);
    }
    long long const left = millisecondsLeft(deadline);
    if (left <= 0) {
        return false;
    }
    applyTimeout(socket, int((left + 999) / 1000));
    if (reading) {
        socket.Read(bytes, count);
        return socket.LastReadCount() == count && WxSocket::usable(socket);
    }
    socket.Write(bytes, count);
    return socket.LastWriteCount() == count && WxSocket::usable(socket);
}

bool readBefore(wxSocketBase& socket, void* const target, std::uint32_t const count, Clock::time_point const deadline) {
    return moveBefore(socket, target, count, deadline, true);
}

bool writeBefore(wxSocketBase& socket, void const* const source, std::uint32_t const count,
                 Clock::time_point const deadline) {
    return moveBefore(socket, const_cast<void*>(source), count, deadline, false);
}

Clock::time_point deadlineIn(int const seconds) {
    return Clock::now() + std::chrono::seconds(seconds);
}

} // namespace

bool WxSocket::usable(wxSocketBase const& socket) {
    return socket.IsOk() && socket.IsConnected() && !socket.IsClosed();
}

WxSocket::WxSocket(wxSocketBase* const socket) : socket(socket) {
    socket->SetFlags(wxSOCKET_WAITALL);
}

int WxSocket::writeFile(FilePath const& path, int const timeoutSeconds) {
    if (!usable(*socket)) {
        return FAILED;
    }
    try {
        Io::FileInputStream file(path);
        std::int64_t const size = Io::fileSize(path);
        if (size < 0 || !usable(*socket)) {
            return FAILED;
        }
        Clock::time_point const deadline = deadlineIn(timeoutSeconds);
        if (!writeBefore(*socket, &size, COUNT_BYTES, deadline)) {
            return FAILED;
        }
        std::vector<unsigned char> chunk(std::size_t(std::min<std::int64_t>(size, FILE_CHUNK_BYTES)));
        for (std::int64_t remaining = size; remaining > 0;) {
            std::int64_t const piece = std::min<std::int64_t>(remaining, FILE_CHUNK_BYTES);
            // A file that shrank since its size was taken cannot fill the announced frame.
            if (file.read(chunk.data(), piece) != piece) {
                return FAILED;
            }
            if (!writeBefore(*socket, chunk.data(), std::uint32_t(piece), deadline)) {
                return FAILED;
            }
            remaining -= piece;
        }
        return OK;
    } catch (Exception const&) {
        return FAILED;
    }
}

int WxSocket::readBlob(Stack<unsigned char>& out, int const timeoutSeconds, long long const maxBytes) {
    if (!usable(*socket)) {
        return FAILED;
    }
    Clock::time_point const deadline = deadlineIn(timeoutSeconds);
    std::uint64_t count = 0;
    if (!readBefore(*socket, &count, COUNT_BYTES, deadline)) {
        return FAILED;
    }
    // Taken as unsigned, a negative count is beyond the limit too.
    if (count > std::uint64_t(std::min(maxBytes, MAX_BLOB_BYTES))) {
        return FAILED;
    }
    out.setSize(0);
    for (std::uint64_t done = 0; done < count;) {
        std::uint32_t const piece = std::uint32_t(std::min<std::uint64_t>(count - done, BLOB_PIECE_BYTES));
        out.setSize(int(done + piece));
        if (!readBefore(*socket, out.data() + done, piece, deadline)) {
            return FAILED;
        }
        done += piece;
    }
    return OK;
}

int WxSocket::writeBytes(void const* const bytes, int const count, int const timeoutSeconds) {
    if (!usable(*socket)) {
        return FAILED;
    }
    return writeBefore(*socket, bytes, std::uint32_t(count), deadlineIn(timeoutSeconds)) ? OK : FAILED;
}

int WxSocket::readString(String& out, int const timeoutSeconds) {
    return readString(socket, out, timeoutSeconds);
}

int WxSocket::readString(wxSocketBase* const socket, String& out, int const timeoutSeconds) {
    if (!usable(*socket)) {
        return FAILED;
    }
    out = String();
    // The wait for the first byte is the caller's idle wait; the rest of the frame must follow
    // within the time-out.
    Clock::time_point deadline = deadlineIn(timeoutSeconds);
    for (int read = 0; read < MAX_STRING_BYTES; ++read) {
        unsigned char byte = 0;
        if (!readBefore(*socket, &byte, 1, deadline)) {
            return FAILED;
        }
        if (read == 0) {
            deadline = deadlineIn(timeoutSeconds);
        }
        if (byte == 0) {
            return OK;
        }
        out += wchar_t(byte);
    }
    return FAILED;
}

} // namespace Tessra
