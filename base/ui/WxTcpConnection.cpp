#include "base/ui/WxTcpConnection.h"

#include "base/ui/WxSocket.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <wx/socket.h>

namespace Tessra {

namespace {

// Blocking: the connections are used off the UI thread, where the toolkit's sockets must block.
constexpr wxSocketFlags CONNECTION_FLAGS = wxSOCKET_WAITALL | wxSOCKET_BLOCK;

class WxTcpConnection final : public TcpConnection {
public:
    // Framing sets its own flags on the socket: the blocking form is put back after it.
    WxTcpConnection() : mSocket(new wxSocketClient(CONNECTION_FLAGS)), mFraming(mSocket) {
        mSocket->SetFlags(CONNECTION_FLAGS);
    }
    ~WxTcpConnection() override {
        mSocket->Close();
        delete mSocket;
    }

    bool setTarget(String const& host, int const port) override {
        return mTarget.Hostname(wxString(host.wideStr())) && mTarget.Service(static_cast<unsigned short>(port));
    }
    bool connect(int const timeoutSeconds) override {
        mSocket->SetTimeout(timeoutSeconds);
        return mSocket->Connect(mTarget, true);
    }
    // The toolkit makes the system's socket inside the connect; before that it has none to give.
    int descriptor() const override { return mSocket->IsOk() ? int(mSocket->GetSocket()) : -1; }
    bool usable() const override { return WxSocket::usable(*mSocket); }
    bool peerGone() const override {
        int const socket = descriptor();
        if (socket < 0) {
            return false;
        }
        pollfd waiting = {socket, POLLIN, 0};
        if (::poll(&waiting, 1, 0) != 1) {
            return false;
        }
        if ((waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return true;
        }
        // Readable: either bytes wait (the peer is there) or the end of the stream does.
        char byte = 0;
        ssize_t const peeked = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
    void close() override { mSocket->Close(); }

    int writeFile(FilePath const& path, int const timeoutSeconds) override {
        return mFraming.writeFile(path, timeoutSeconds);
    }
    int readBlob(Stack<unsigned char>& out, int const timeoutSeconds, long long const maxBytes) override {
        return mFraming.readBlob(out, timeoutSeconds, maxBytes);
    }
    int writeBytes(void const* const bytes, int const count, int const timeoutSeconds) override {
        return mFraming.writeBytes(bytes, count, timeoutSeconds);
    }
    int readString(String& out, int const timeoutSeconds) override { return mFraming.readString(out, timeoutSeconds); }

private:
    wxSocketClient* const mSocket;
    WxSocket mFraming;
    wxIPV4address mTarget;
};

} // namespace

AutoPtr<TcpConnection> makeWxTcpConnection() {
    return AutoPtr<TcpConnection>(new WxTcpConnection);
}

} // namespace Tessra
