#pragma once

#include "base/common/Object.h"

#include <cstdint>
#include <vector>

struct ifaddrs;

namespace Tessra {

// A UDP socket bound to one IPv4 address of this machine, with broadcasting allowed, for the
// datagrams of a local-network search. Addresses are in host byte order. The toolkit's datagram
// socket neither reports which address a reply came from without its event machinery off the UI
// thread nor waits a bounded time per receive, so this talks to the system directly.
// One thread at a time; the socket closes with the object.
class UdpSocket : public Noncopyable {
public:
    // Binds to the address and a port the system picks. isOpen() tells whether that worked.
    explicit UdpSocket(std::uint32_t bindAddress);
    ~UdpSocket();

    bool isOpen() const noexcept { return mDescriptor >= 0; }
    // Sends one datagram; true when the system took all of it.
    bool sendTo(std::uint32_t address, int port, void const* bytes, int count);
    // Waits up to `waitMilliseconds` for one datagram and takes at most `capacity` bytes of it;
    // the number of bytes taken, or -1 when none came. `from` receives the sender's address.
    int receive(void* buffer, int capacity, int waitMilliseconds, std::uint32_t& from);

    // "a.b.c.d" of an address, and back; parse fails on anything else.
    static void format(std::uint32_t address, char (&text)[16]);
    static bool parse(char const* text, std::uint32_t& address);
    // An address of this machine's interfaces inside the network; false when it has none there.
    static bool findLocalAddress(std::uint32_t network, std::uint32_t mask, std::uint32_t& address);

    // A network of one of this machine's interfaces, with this machine's address in it.
    struct LocalNetwork {
        std::uint32_t address;
        std::uint32_t network;
        std::uint32_t mask;

        std::uint32_t broadcast() const noexcept { return network | ~mask; }
        bool contains(std::uint32_t other) const noexcept { return (other & mask) == network; }
    };
    // The networks that a search without a named network covers, each once: those of the IPv4
    // interfaces that are up and can broadcast, and the loopback network (servers on this
    // machine). From getifaddrs's list; networks without a broadcast address of their own (/31,
    // /32) are left out.
    static std::vector<LocalNetwork> searchNetworksOf(ifaddrs const* interfaces);
    // The same from this machine's interfaces as they are now.
    static std::vector<LocalNetwork> searchNetworks();

    // Waits up to `waitMilliseconds` for one datagram on any of the sockets, as receive does;
    // closed sockets and null entries are passed over.
    static int receiveAny(std::vector<UdpSocket*> const& sockets, void* buffer, int capacity, int waitMilliseconds,
                          std::uint32_t& from);

private:
    int mDescriptor = -1;
};

} // namespace Tessra
