#pragma once

#include "base/net/FramedLink.h"

class wxSocketBase;

namespace Tessra {

// The framing of FramedLink over a connected toolkit socket. The wrapper holds the socket without
// owning it and makes every read and write wait until all its bytes have moved or the socket's
// time-out passes (wxSOCKET_WAITALL). Each operation's time-out is set on the socket first when it
// differs. A blocking socket (wxSOCKET_BLOCK, the form for threads other than the UI thread) would
// wait in the system without its time-out; its bytes move through the system's calls instead,
// each wait bounded by the time-out, and a link found closed or failed closes the socket.
// The base library must be started (it initialises the toolkit's sockets). One thread at a time.
class WxSocket final : public FramedLink {
public:
    // Sets the socket's flags to wxSOCKET_WAITALL.
    explicit WxSocket(wxSocketBase* socket);

    int writeFile(FilePath const& path, int timeoutSeconds) override;
    int readBlob(Stack<unsigned char>& out, int timeoutSeconds, long long maxBytes = MAX_BLOB_BYTES) override;
    int writeBytes(void const* bytes, int count, int timeoutSeconds) override;
    int readString(String& out, int timeoutSeconds) override;
    // Reads one string frame from any connected toolkit socket, as the member does.
    static int readString(wxSocketBase* socket, String& out, int timeoutSeconds);

    // Valid, connected and not closed: a socket closed on this side counts as unusable too, not
    // only one the peer closed.
    static bool usable(wxSocketBase const& socket);

private:
    wxSocketBase* socket;
};

} // namespace Tessra
