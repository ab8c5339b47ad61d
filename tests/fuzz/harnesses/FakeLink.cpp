#include "tests/fuzz/harnesses/FakeLink.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Tessra::Fuzzing {

namespace {

// The peer's bytes and how far the connections have read them.
struct Peer {
    Input bytes;
    std::size_t position = 0;
    bool gone = false;
};

// The peer of the FakeLinks alive; the maker of connections is a plain function.
std::unique_ptr<Peer> gPeer;

class FakeConnection : public TcpConnection {
public:
    explicit FakeConnection(Peer& peer) : mPeer(peer) {}

    bool setTarget(String const&, int) override { return true; }
    bool connect(int) override { return mOpen = true; }
    int descriptor() const override { return -1; }
    bool usable() const override { return mOpen && !mPeer.gone; }
    bool peerGone() const override { return mPeer.gone; }
    void close() override { mOpen = false; }

    int writeFile(FilePath const&, int) override { return usable() ? OK : FAILED; }
    int writeBytes(void const*, int, int) override { return usable() ? OK : FAILED; }

    int readString(String& out, int) override {
        if (!usable()) {
            return FAILED;
        }
        out = String();
        for (int read = 0; read < MAX_STRING_BYTES; ++read) {
            std::uint8_t byte = 0;
            if (!take(&byte, 1)) {
                return FAILED;
            }
            if (byte == 0) {
                return OK;
            }
            out += wchar_t(byte);
        }
        return FAILED;
    }

    int readBlob(Stack<unsigned char>& out, int, long long const maxBytes) override {
        std::uint64_t count = 0;
        if (!usable() || !take(&count, sizeof(count))) {
            return FAILED;
        }
        // Taken as unsigned, a negative count is beyond the limit too.
        if (count > std::uint64_t(std::min(maxBytes, MAX_BLOB_BYTES))) {
            return FAILED;
        }
        // The bytes that come, never more: a count beyond the input ends the link before its bytes.
        if (count > mPeer.bytes.size() - mPeer.position) {
            mPeer.gone = true;
            return FAILED;
        }
        out.setSize(int(count));
        return take(out.data(), std::size_t(count)) ? OK : FAILED;
    }

private:
    // The next `count` bytes of the peer; false, the peer gone, when fewer are left.
    bool take(void* const target, std::size_t const count) {
        if (count > mPeer.bytes.size() - mPeer.position) {
            mPeer.position = mPeer.bytes.size();
            mPeer.gone = true;
            return false;
        }
        if (count > 0) {
            std::memcpy(target, mPeer.bytes.data() + mPeer.position, count);
        }
        mPeer.position += count;
        return true;
    }

    Peer& mPeer;
    bool mOpen = false;
};

AutoPtr<TcpConnection> makeFakeConnection() {
    return makeAutoPtr<FakeConnection>(*gPeer);
}

} // namespace

FakeLinks::FakeLinks(Input const input) {
    gPeer = std::make_unique<Peer>(Peer{input});
    installTcpConnectionMaker(makeFakeConnection);
}

FakeLinks::~FakeLinks() {
    installTcpConnectionMaker(nullptr);
    gPeer.reset();
}

} // namespace Tessra::Fuzzing
