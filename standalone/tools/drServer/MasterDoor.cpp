#include "standalone/tools/drServer/MasterDoor.h"

#include "renderer/distributed/DrProtocol.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace Tessra::DrServer {

namespace {

// Seconds a master has for its whole handshake (and IDLE_SECONDS between its bytes), and a
// refused master to close its link.
constexpr int HANDSHAKE_SECONDS = 30;
constexpr int REFUSED_SECONDS = 5;
// Links held at once; a further one takes the place of the link that has been quiet longest.
constexpr std::size_t MAX_WAITING = 8;
constexpr std::size_t READ_BYTES = 4096;

char const* const BUSY = "<TessraDrRemote><HandshakeResponse>busy</HandshakeResponse></TessraDrRemote>";

} // namespace

MasterDoor::MasterDoor(Config const& config, int const listener) : mConfig(config), mListener(listener) {}

std::vector<int> MasterDoor::descriptors() const {
    std::vector<int> all = {mListener};
    for (Waiting const& waiting : mWaiting) {
        all.push_back(waiting.link.get());
    }
    return all;
}

void MasterDoor::acceptAll(bool const busy) {
    for (;;) {
        std::uint32_t peer = 0;
        Fd link = acceptFrom(mListener, peer);
        if (link.get() < 0) {
            return;
        }
        bool const allowed = std::any_of(mConfig.allowed.begin(), mConfig.allowed.end(),
                                         [peer](Network const& network) { return network.contains(peer); });
        if (!allowed) {
            continue;
        }
        if (mWaiting.size() >= MAX_WAITING) {
            makeRoom();
        }
        Clock::time_point const now = Clock::now();
        Waiting waiting{std::move(link), std::string(), now + std::chrono::seconds(HANDSHAKE_SECONDS), now};
        if (busy) {
            refuse(waiting);
        } else if (!readSome(waiting)) {
            // Read at once: a handshake that came with the connection makes it the last link to
            // give up its place to connections accepted after it.
            continue;
        }
        mWaiting.push_back(std::move(waiting));
    }
}

void MasterDoor::makeRoom() {
    // Refused links go first (their answer has gone out; a flood may cut it off), then the links
    // without a whole handshake; a whole handshake is dealt with in this step and goes last. A
    // master sends its handshake as it connects, so the link quiet for longest is never one.
    auto const rank = [](Waiting const& waiting) {
        return waiting.refused ? 0 : waiting.bytes.find('\0') == std::string::npos ? 1 : 2;
    };
    auto const victim = std::min_element(mWaiting.begin(), mWaiting.end(), [&](Waiting const& a, Waiting const& b) {
        return std::make_pair(rank(a), a.lastByte) < std::make_pair(rank(b), b.lastByte);
    });
    mWaiting.erase(victim);
}

void MasterDoor::refuse(Waiting& waiting) {
    writeMessage(waiting.link.get(), BUSY);
    // The answer is sent before the close: a close with unread bytes would reset the link and
    // could take the answer with it.
    ::shutdown(waiting.link.get(), SHUT_WR);
    waiting.refused = true;
    waiting.bytes.clear();
    waiting.deadline = Clock::now() + std::chrono::seconds(REFUSED_SECONDS);
}

bool MasterDoor::readSome(Waiting& waiting) {
    char buffer[READ_BYTES];
    for (;;) {
        ssize_t const got = ::recv(waiting.link.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        if (got <= 0) {
            return false;
        }
        waiting.lastByte = Clock::now();
        if (!waiting.refused) {
            waiting.bytes.append(buffer, std::size_t(got));
            if (waiting.bytes.find('\0') != std::string::npos) {
                return true;
            }
            if (waiting.bytes.size() > MAX_MESSAGE_BYTES) {
                return false;
            }
        }
    }
}

std::optional<MasterDoor::Arrival> MasterDoor::step(bool const busy) {
    acceptAll(busy);
    std::optional<Arrival> arrival;
    Clock::time_point const now = Clock::now();
    for (std::size_t i = 0; i < mWaiting.size();) {
        Waiting& waiting = mWaiting[i];
        // A refused link has its own short deadline; a waiting one must also keep sending.
        bool keep = readSome(waiting) && now < waiting.deadline &&
                    (waiting.refused || now - waiting.lastByte < std::chrono::seconds(IDLE_SECONDS));
        std::size_t const end = waiting.bytes.find('\0');
        if (keep && !waiting.refused && end != std::string::npos) {
            std::string init;
            // A master sends nothing after its handshake until it has the answer.
            bool const valid = end + 1 == waiting.bytes.size() &&
                               valueOf(waiting.bytes.substr(0, end), Dr::ROOTNAME_REMOTE, "HandshakeInit", init) &&
                               init == "init";
            if (!valid) {
                keep = false;
            } else if (busy || arrival) {
                refuse(waiting);
            } else {
                waiting.bytes.resize(end);
                arrival = Arrival{std::move(waiting.link), std::move(waiting.bytes)};
                keep = false;
            }
        }
        if (keep) {
            ++i;
        } else {
            mWaiting.erase(mWaiting.begin() + std::ptrdiff_t(i));
        }
    }
    return arrival;
}

} // namespace Tessra::DrServer
