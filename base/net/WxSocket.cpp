#include "base/net/WxSocket.h"

#include "base/common/Exception.h"
#include "base/io/FileInputStream.h"
#include "base/io/FileSystem.h"

#include <algorithm>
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

int WxSocket::readBlob(Stack<unsigned char>& out, int const timeoutSeconds) {
    if (!usable(*socket)) {
        return FAILED;
    }
    applyTimeout(*socket, timeoutSeconds);
    std::uint64_t count = 0;
    if (!readExactly(*socket, &count, COUNT_BYTES)) {
        return FAILED;
    }
    // Taken as unsigned, a negative count is beyond the limit too.
    if (count > std::uint64_t(MAX_BLOB_BYTES)) {
        return FAILED;
    }
    out.setSize(int(count));
    if (count == 0) {
        return OK;
    }
    return readExactly(*socket, out.data(), std::uint32_t(count)) ? OK : FAILED;
}

int WxSocket::readString(wxSocketBase* const socket, String& out, int const timeoutSeconds) {
    if (!usable(*socket)) {
        return FAILED;
    }
    applyTimeout(*socket, timeoutSeconds);
    out = String();
    for (int read = 0; read < MAX_STRING_BYTES; ++read) {
        unsigned char byte = 0;
        if (!readExactly(*socket, &byte, 1)) {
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
