#pragma once

#include "base/common/Stack.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"

class wxSocketBase;

namespace Tessra {

// The framing of distributed rendering over a connected toolkit socket:
//   string: its bytes (one per code unit, 0 to 255), then one zero byte;
//   blob and file: the byte count as an 8-byte little-endian signed integer, then the bytes.
// The wrapper holds the socket without owning it and makes every read and write wait until all its
// bytes have moved or the socket's time-out passes (wxSOCKET_WAITALL). Each operation takes a
// time-out in seconds, set on the socket first when it differs, and returns OK or FAILED; each
// fails at once, touching nothing, on a socket that is not usable, not connected or closed.
// A blocking socket (wxSOCKET_BLOCK, the form for threads other than the UI thread) would wait in
// the system without its time-out; its bytes move through the system's calls instead, each wait
// bounded by the time-out, and a link found closed or failed closes the socket.
// The base library must be started (it initialises the toolkit's sockets). One thread at a time.
class WxSocket {
public:
    static constexpr int OK = 0;
    static constexpr int FAILED = 1;
    // The longest blob accepted; a longer announced count fails before anything is allocated.
    static constexpr long long MAX_BLOB_BYTES = 2147483647;
    // The longest string accepted: a peer that sends more without a zero byte fails the read.
    static constexpr int MAX_STRING_BYTES = 1 << 20;
    // Files go out in pieces of at most this many bytes through one buffer.
    static constexpr int FILE_CHUNK_BYTES = 65536;

    explicit WxSocket(wxSocketBase* socket);

    // Sends the file as one blob frame. Fails before writing anything when the file cannot be
    // opened or examined, and when it delivers fewer bytes than its size announced.
    int writeFile(FilePath const& path, int timeoutSeconds);
    // Reads one blob frame into `out`, resized to the byte count. A count above `maxBytes` (or
    // MAX_BLOB_BYTES) fails before anything is allocated; the buffer then grows only as bytes
    // arrive, and the whole frame must arrive within the time-out.
    int readBlob(Stack<unsigned char>& out, int timeoutSeconds, long long maxBytes = MAX_BLOB_BYTES);
    // Writes the bytes as they are (a message frame's text and zero byte); all must go out within
    // the time-out.
    int writeBytes(void const* bytes, int count, int timeoutSeconds);
    // Reads one string frame into `out`, a byte at a time so that nothing after the zero byte is
    // taken from the socket; the whole frame must arrive within the time-out. On failure `out`
    // keeps the bytes read so far (empty when nothing arrived).
    static int readString(wxSocketBase* socket, String& out, int timeoutSeconds);

private:
    wxSocketBase* socket;
};

} // namespace Tessra
