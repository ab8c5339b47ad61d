/*
 * Exchanges IPv4 datagrams through the system's socket calls and works out which local networks a
 * search covers. Addresses stay in host byte order and are swapped where they enter or leave the
 * system's structures. Both receive paths wait in poll first and then take one datagram without
 * blocking. A socket whose setup failed holds no descriptor, so its sends and receives fail at
 * once. The interface queries walk the getifaddrs list and copy out plain numbers before freeing
 * it.
 */
#include "base/net/UdpSocket.h"

#include <arpa/inet.h>
#include <cstdio>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace Tessra {

namespace {

// A /31 or /32 has no broadcast address of its own: its mask sets the second-lowest bit.
constexpr std::uint32_t PREFIX_31_BIT = 0x2u;

// The caller must have checked that the family is AF_INET; the cast would misread any other
// address.
std::uint32_t hostAddress(sockaddr const* address) {
    return ntohl(reinterpret_cast<sockaddr_in const*>(address)->sin_addr.s_addr);
}

// Takes one datagram that has arrived on the descriptor.
int receiveNow(int const descriptor, void* const buffer, int const capacity, std::uint32_t& from) {
    sockaddr_in source = {};
    socklen_t length = sizeof(source);
    // Poll can report a datagram that the system then drops, for instance for a bad checksum;
    // without MSG_DONTWAIT the call would then block past the caller's wait.
    ssize_t const got = ::recvfrom(descriptor, buffer, std::size_t(capacity), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&source), &length);
    // An empty datagram gives 0, which counts as received.
    if (got < 0 || source.sin_family != AF_INET) {
        return -1;
    }
    from = ntohl(source.sin_addr.s_addr);
    return int(got);
}

sockaddr_in socketAddress(std::uint32_t const address, int const port) {
    sockaddr_in result = {};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address);
    result.sin_port = htons(std::uint16_t(port));
    return result;
}

} // namespace

UdpSocket::UdpSocket(std::uint32_t const bindAddress) {
    int const descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return;
    }
    int const yes = 1;
    sockaddr_in const local = socketAddress(bindAddress, 0);
    // Without SO_BROADCAST the system refuses to send to a broadcast address.
    if (::setsockopt(descriptor, SOL_SOCKET, SO_BROADCAST, &yes, sizeof(yes)) != 0 ||
        ::bind(descriptor, reinterpret_cast<sockaddr const*>(&local), sizeof(local)) != 0) {
        ::close(descriptor);
        return;
    }
    // Stored only once both steps have worked, so an open socket is always a bound one.
    mDescriptor = descriptor;
}

UdpSocket::~UdpSocket() {
    if (mDescriptor >= 0) {
        ::close(mDescriptor);
    }
}

bool UdpSocket::sendTo(std::uint32_t const address, int const port, void const* const bytes, int const count) {
    if (mDescriptor < 0) {
        return false;
    }
    sockaddr_in const target = socketAddress(address, port);
    return ::sendto(mDescriptor, bytes, std::size_t(count), 0, reinterpret_cast<sockaddr const*>(&target),
                    sizeof(target)) == count;
}

int UdpSocket::receive(void* const buffer, int const capacity, int const waitMilliseconds, std::uint32_t& from) {
    if (mDescriptor < 0) {
        return -1;
    }
    pollfd waiting = {mDescriptor, POLLIN, 0};
    // A time-out (0) and an error (-1) look the same to the caller. A negative wait would have no
    // limit.
    if (::poll(&waiting, 1, waitMilliseconds) <= 0) {
        return -1;
    }
    return receiveNow(mDescriptor, buffer, capacity, from);
}

int UdpSocket::receiveAny(std::vector<UdpSocket*> const& sockets, void* const buffer, int const capacity,
                          int const waitMilliseconds, std::uint32_t& from) {
    std::vector<pollfd> waiting;
    for (UdpSocket const* const socket : sockets) {
        if (socket && socket->isOpen()) {
            waiting.push_back(pollfd{socket->mDescriptor, POLLIN, 0});
        }
    }
    // With no open socket this returns at once; poll on an empty list would sleep for the whole
    // wait.
    if (waiting.empty() || ::poll(waiting.data(), nfds_t(waiting.size()), waitMilliseconds) <= 0) {
        return -1;
    }
    // The earliest ready socket in the list is served and the call ends; datagrams on the others
    // stay queued for the next call.
    for (pollfd const& entry : waiting) {
        if (entry.revents & POLLIN) {
            return receiveNow(entry.fd, buffer, capacity, from);
        }
    }
    return -1;
}

void UdpSocket::format(std::uint32_t const address, char (&text)[16]) {
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", unsigned(address >> 24), unsigned((address >> 16) & 0xFF),
                  unsigned((address >> 8) & 0xFF), unsigned(address & 0xFF));
}

bool UdpSocket::parse(char const* const text, std::uint32_t& address) {
    in_addr parsed = {};
    if (::inet_pton(AF_INET, text, &parsed) != 1) {
        return false;
    }
    address = ntohl(parsed.s_addr);
    return true;
}

bool UdpSocket::findLocalAddress(std::uint32_t const network, std::uint32_t const mask, std::uint32_t& address) {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) {
        return false;
    }
    bool found = false;
    for (ifaddrs const* entry = interfaces; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask) {
            continue;
        }
        std::uint32_t const candidate = ntohl(reinterpret_cast<sockaddr_in const*>(entry->ifa_addr)->sin_addr.s_addr);
        std::uint32_t const interfaceMask =
            ntohl(reinterpret_cast<sockaddr_in const*>(entry->ifa_netmask)->sin_addr.s_addr);
        if ((candidate & mask) == network) {
            address = candidate;
            found = true;
        } else if ((entry->ifa_flags & IFF_LOOPBACK) && (network & interfaceMask) == (candidate & interfaceMask)) {
            // Every address of the loopback network is this machine's: its first one in the
            // smaller network serves.
            address = network + 1;
            found = true;
        }
    }
    ::freeifaddrs(interfaces);
    return found;
}

std::vector<UdpSocket::LocalNetwork> UdpSocket::searchNetworksOf(ifaddrs const* const interfaces) {
    std::vector<LocalNetwork> networks;
    for (ifaddrs const* entry = interfaces; entry; entry = entry->ifa_next) {
        unsigned const flags = entry->ifa_flags;
        // Loopback interfaces usually lack the broadcast flag, so they are admitted by their own.
        bool const searched = (flags & IFF_UP) && (flags & (IFF_BROADCAST | IFF_LOOPBACK));
        if (!searched || !entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask) {
            continue;
        }
        std::uint32_t const address = hostAddress(entry->ifa_addr);
        std::uint32_t const mask = hostAddress(entry->ifa_netmask);
        // A /30 mask ends in 0xFC and passes; /31 ends in 0xFE and is dropped. A zero mask would
        // make every address local.
        if ((mask & PREFIX_31_BIT) != 0 || mask == 0) {
            continue;
        }
        LocalNetwork const network{address, address & mask, mask};
        // Two addresses in one network would have it searched twice; the first one listed is kept.
        bool const known = std::any_of(networks.begin(), networks.end(), [&](LocalNetwork const& other) {
            return other.network == network.network && other.mask == network.mask;
        });
        if (!known) {
            networks.push_back(network);
        }
    }
    return networks;
}

std::vector<UdpSocket::LocalNetwork> UdpSocket::searchNetworks() {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) {
        return {};
    }
    std::vector<LocalNetwork> networks = searchNetworksOf(interfaces);
    ::freeifaddrs(interfaces);
    return networks;
}

} // namespace Tessra
