#include "renderer/distributed/DistributedRender.h"

#include "base/common/Exception.h"
#include "base/net/HostNames.h"
#include "base/net/UdpSocket.h"
#include "renderer/distributed/DistributedRenderHandler.h"
#include "renderer/distributed/DrProtocol.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Tessra {

namespace {

using Clock = std::chrono::steady_clock;

// A search ends when no valid reply came for this long.
constexpr auto SEARCH_WINDOW = std::chrono::seconds(2);
// The pause between two receive attempts of a search.
constexpr int RECEIVE_WAIT_MS = 200;
// The discovery loop looks at the end of the frame this often...
constexpr auto LOOP_TICK = std::chrono::milliseconds(333);
// ...and searches this long after its start and after each search.
constexpr auto SEARCH_INTERVAL = std::chrono::seconds(5);
constexpr int MAX_PREFIX = 32;
// How long the host names of the slaves found may take to look up, all together.
constexpr int HOST_NAME_BOUND_MS = 500;

// The networks a search covers: the one named, with this machine's address in it (none when the
// machine has none there), or else those of this machine's interfaces.
std::vector<UdpSocket::LocalNetwork> searchedNetworks(bool const named, std::uint32_t const network,
                                                      std::uint32_t const mask) {
    if (!named) {
        return UdpSocket::searchNetworks();
    }
    std::uint32_t local = 0;
    if (!UdpSocket::findLocalAddress(network, mask, local)) {
        return {};
    }
    return {UdpSocket::LocalNetwork{local, network, mask}};
}

} // namespace

void DistributedRender::setDiscoveryNetwork(String const& cidr) {
    if (cidr.isEmpty()) {
        mHasNetwork = false;
        return;
    }
    int const slash = cidr.find("/");
    std::uint32_t address = 0;
    int prefix = -1;
    bool valid = slash > 0 && slash != String::nPos && UdpSocket::parse(cidr.getSubstr(0, slash).asciiStr(), address);
    if (valid) {
        String const digits = cidr.getSubstr(slash + 1);
        valid = !digits.isEmpty() && digits.length() <= 2;
        prefix = 0;
        for (int i = 0; valid && i < digits.length(); ++i) {
            valid = digits[i] >= '0' && digits[i] <= '9';
            prefix = prefix * 10 + (digits[i] - '0');
        }
        // A /31 or /32 has no broadcast address of its own.
        valid = valid && prefix >= 1 && prefix <= 30;
    }
    if (!valid) {
        throw Exception(String("Distributed rendering: the discovery network \"") + cidr +
                        String("\" is no IPv4 network of the form a.b.c.d/n with n from 1 to 30"));
    }
    mNetworkMask = prefix == 0 ? 0 : ~std::uint32_t(0) << (MAX_PREFIX - prefix);
    mNetworkAddress = address & mNetworkMask;
    mHasNetwork = true;
}

void DistributedRender::searchLan(Stack<SlaveInfo>& found, String const& request) {
    std::lock_guard<SimpleLock> const search(mSearchMutex);
    found.clear();
    // Step 1: the request leaves on every network searched, from this machine's own address in it.
    std::vector<UdpSocket::LocalNetwork> const networks = searchedNetworks(mHasNetwork, mNetworkAddress, mNetworkMask);
    Stack<char> datagram = Dr::mirrorBytes(Dr::createSimpleXml(Dr::ROOTNAME_DISCOVERY, "Request", request));
    datagram.push(0);
    std::vector<std::unique_ptr<UdpSocket>> sockets;
    std::vector<UdpSocket*> listening;
    for (UdpSocket::LocalNetwork const& network : networks) {
        auto socket = std::make_unique<UdpSocket>(network.address);
        if (socket->isOpen()) {
            socket->sendTo(network.broadcast(), Dr::DISCOVERY_PORT, datagram.data(), datagram.size());
            listening.push_back(socket.get());
            sockets.push_back(std::move(socket));
        }
    }
    if (listening.empty()) {
        return;
    }

    // Step 2: valid replies from the networks searched, each sender once, until none came for the
    // length of the window.
    std::vector<std::uint32_t> senders;
    Clock::time_point windowStart = Clock::now();
    while (Clock::now() - windowStart <= SEARCH_WINDOW) {
        char buffer[Dr::MAX_DATAGRAM_TEXT + 1] = {};
        std::uint32_t from = 0;
        int const got = UdpSocket::receiveAny(listening, buffer, Dr::MAX_DATAGRAM_TEXT, RECEIVE_WAIT_MS, from);
        bool const fromSearched = std::any_of(networks.begin(), networks.end(),
                                              [from](UdpSocket::LocalNetwork const& network) { return network.contains(from); });
        String value;
        if (got < 0 || !fromSearched ||
            !Dr::xmlExtractElementValue(Dr::textFromBytes(buffer, got), Dr::ROOTNAME_DISCOVERY, "Reply", value) ||
            value != "ok") {
            continue;
        }
        if (std::find(senders.begin(), senders.end(), from) == senders.end()) {
            senders.push_back(from);
        }
        windowStart = Clock::now();
    }

    // Step 3: the names of the senders where the resolver gives them in time, else their addresses.
    std::vector<String> const names = hostNamesOf(senders, HOST_NAME_BOUND_MS);
    for (std::size_t i = 0; i < senders.size(); ++i) {
        char text[16];
        UdpSocket::format(senders[i], text);
        found.push(SlaveInfo{names[i], String(text)});
    }
    std::sort(found.begin(), found.end(), [](SlaveInfo const& a, SlaveInfo const& b) { return a.address < b.address; });
}

void DistributedRender::discoveryLoop() {
    Clock::time_point lastSearch = Clock::now();
    while (!isEndOfFrame()) {
        std::this_thread::sleep_for(LOOP_TICK);
        if (Clock::now() - lastSearch < SEARCH_INTERVAL) {
            continue;
        }
        lastSearch = Clock::now();
        Stack<SlaveInfo> found;
        try {
            searchLan(found, mSettings.extraData.hostVersion);
        } catch (...) {
            // An escaping exception would end the process; the next search tries again.
            continue;
        }
        std::lock_guard<SimpleLock> const lock(mHandlersMutex);
        for (SlaveInfo const& slave : found) {
            bool served = false;
            for (AutoPtr<Handler> const& handler : mHandlers) {
                served = served || (handler->active.load(std::memory_order_acquire) && handler->address == slave.address);
            }
            if (!served && !isEndOfFrame()) {
                startHandler(slave.address);
            }
        }
    }
}

} // namespace Tessra
