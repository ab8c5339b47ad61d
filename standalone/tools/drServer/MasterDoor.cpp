#include "standalone/tools/drServer/MasterDoor.h"

#include "renderer/distributed/DrProtocol.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace Tessra::DrServer {

namespace {

// Seconds a master has for its whole handshake, and a refused master to close its link.
constexpr int HANDSHAKE_SECONDS = 30;
constexpr int REFUSED_SECONDS = 5;
// Masters whose handshakes are read at once; further ones are refused.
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
        Waiting waiting{std::move(link), std::string(), Clock::now() + std::chrono::seconds(HANDSHAKE_SECONDS)};
        if (busy || mWaiting.size() >= MAX_WAITING) {
            refuse(waiting);
        }
        mWaiting.push_back(std::move(waiting));
    }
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
        bool keep = now < waiting.deadline && readSome(waiting);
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
