#pragma once

#include "base/common/Object.h"
#include "base/common/Stack.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"

namespace Tessra {

// The framing of distributed rendering over one connected stream socket:
//   string: its bytes (one per code unit, 0 to 255), then one zero byte;
//   blob and file: the byte count as an 8-byte little-endian signed integer, then the bytes.
// Every read and write waits until all its bytes have moved or its time-out (in seconds) passes,
// and returns OK or FAILED; each fails at once, touching nothing, on a link that is not usable,
// not connected or closed. One thread at a time.
class FramedLink : public Polymorphic {
public:
    static constexpr int OK = 0;
    static constexpr int FAILED = 1;
    // The longest blob accepted; a longer announced count fails before anything is allocated.
    static constexpr long long MAX_BLOB_BYTES = 2147483647;
    // The longest string accepted: a peer that sends more without a zero byte fails the read.
    static constexpr int MAX_STRING_BYTES = 1 << 20;
    // Files go out in pieces of at most this many bytes through one buffer.
    static constexpr int FILE_CHUNK_BYTES = 65536;

    // Sends the file as one blob frame. Fails before writing anything when the file cannot be
    // opened or examined, and when it delivers fewer bytes than its size announced.
    virtual int writeFile(FilePath const& path, int timeoutSeconds) = 0;
    // Reads one blob frame into `out`, resized to the byte count. A count above `maxBytes` (or
    // MAX_BLOB_BYTES) fails before anything is allocated; the buffer then grows only as bytes
    // arrive, and the whole frame must arrive within the time-out.
    virtual int readBlob(Stack<unsigned char>& out, int timeoutSeconds, long long maxBytes = MAX_BLOB_BYTES) = 0;
    // Writes the bytes as they are (a message frame's text and zero byte); all must go out within
    // the time-out.
    virtual int writeBytes(void const* bytes, int count, int timeoutSeconds) = 0;
    // Reads one string frame into `out`, a byte at a time so that nothing after the zero byte is
    // taken from the link. The wait for the first byte is the caller's idle wait; the whole frame
    // must then follow within the time-out. On failure `out` keeps the bytes read so far (empty
    // when nothing arrived).
    virtual int readString(String& out, int timeoutSeconds) = 0;
};

} // namespace Tessra
