#include "base/net/WxSocket.h"

#include "base/common/Exception.h"
#include "base/io/FileInputStream.h"
#include "base/io/FileSystem.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>
#include <wx/socket.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "frame counts travel in host order");

namespace Tessra {

namespace {

constexpr std::uint32_t COUNT_BYTES = 8;

// A socket closed on this side counts as unusable too, not only one the peer closed.
bool usable(wxSocketBase const& socket) {
    return socket.IsOk() && socket.IsConnected() && !socket.IsClosed();
}

void applyTimeout(wxSocketBase& socket, int const seconds) {
    if (socket.GetTimeout() != seconds) {
        socket.SetTimeout(seconds);
    }
}

// Reads exactly `count` bytes; false when fewer arrived or the socket became unusable.
bool readExactly(wxSocketBase& socket, void* const target, std::uint32_t const count) {
    socket.Read(target, count);
    return socket.LastReadCount() == count && usable(socket);
}

using Clock = std::chrono::steady_clock;

// Bytes of a blob read per wait: the buffer grows only by what has arrived.
constexpr std::uint32_t BLOB_PIECE_BYTES = 1u << 20;

// Reads exactly `count` bytes before the deadline; each wait is cut to the whole seconds left, so
// a peer that trickles bytes cannot hold the read much beyond the frame's time-out.
bool readBefore(wxSocketBase& socket, void* const target, std::uint32_t const count, Clock::time_point const deadline) {
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        return false;
    }
    applyTimeout(socket, int((left + 999) / 1000));
    return readExactly(socket, target, count);
}

bool writeExactly(wxSocketBase& socket, void const* const source, std::uint32_t const count) {
    socket.Write(source, count);
    return socket.LastWriteCount() == count && usable(socket);
}

} // namespace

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
        applyTimeout(*socket, timeoutSeconds);
        if (!writeExactly(*socket, &size, COUNT_BYTES)) {
            return FAILED;
        }
        std::vector<unsigned char> chunk(std::size_t(std::min<std::int64_t>(size, FILE_CHUNK_BYTES)));
        for (std::int64_t remaining = size; remaining > 0;) {
            std::int64_t const piece = std::min<std::int64_t>(remaining, FILE_CHUNK_BYTES);
            // A file that shrank since its size was taken cannot fill the announced frame.
            if (file.read(chunk.data(), piece) != piece) {
                return FAILED;
            }
            if (!writeExactly(*socket, chunk.data(), std::uint32_t(piece))) {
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
    Clock::time_point const deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    applyTimeout(*socket, timeoutSeconds);
    std::uint64_t count = 0;
    if (!readExactly(*socket, &count, COUNT_BYTES)) {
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

int WxSocket::readString(wxSocketBase* const socket, String& out, int const timeoutSeconds) {
    if (!usable(*socket)) {
        return FAILED;
    }
    Clock::time_point const deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    out = String();
    for (int read = 0; read < MAX_STRING_BYTES; ++read) {
        unsigned char byte = 0;
        if (!readBefore(*socket, &byte, 1, deadline)) {
            return FAILED;
        }
        if (byte == 0) {
            return OK;
        }
        out += wchar_t(byte);
    }
    return FAILED;
}

} // namespace Tessra
