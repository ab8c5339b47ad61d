#include "base/net/HostNames.h"
#include "base/net/UdpSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <vector>

namespace Tessra {
namespace {

// One entry of an interface list as getifaddrs gives it; the test links them in order.
struct Interface {
    char const* name;
    unsigned flags;
    char const* address;  // nullptr: no IPv4 address (an IPv6 or link entry)
    char const* netmask;
};

struct InterfaceList {
    explicit InterfaceList(std::vector<Interface> const& interfaces) : entries(interfaces.size()), sockets(2 * interfaces.size()) {
        for (std::size_t i = 0; i < interfaces.size(); ++i) {
            ifaddrs& entry = entries[i];
            entry.ifa_name = const_cast<char*>(interfaces[i].name);
            entry.ifa_flags = interfaces[i].flags;
            entry.ifa_next = i + 1 < interfaces.size() ? &entries[i + 1] : nullptr;
            if (interfaces[i].address) {
                entry.ifa_addr = socketOf(sockets[2 * i], interfaces[i].address);
                entry.ifa_netmask = socketOf(sockets[2 * i + 1], interfaces[i].netmask);
            }
        }
    }

    static sockaddr* socketOf(sockaddr_in& socket, char const* text) {
        socket.sin_family = AF_INET;
        ::inet_pton(AF_INET, text, &socket.sin_addr);
        return reinterpret_cast<sockaddr*>(&socket);
    }

    std::vector<ifaddrs> entries;
    std::vector<sockaddr_in> sockets;
};

std::string textOf(std::uint32_t const address) {
    char text[16];
    UdpSocket::format(address, text);
    return text;
}

// A search without a named network covers the networks of the interfaces that are up and can
// broadcast, and the loopback network, each once, with this machine's address in each.
TEST(UdpSocketTest, SearchNetworksAreThoseOfUpBroadcastInterfacesAndLoopback) {
    unsigned const up = IFF_UP | IFF_RUNNING;
    InterfaceList const list({
        {"lo", up | IFF_LOOPBACK, "127.0.0.1", "255.0.0.0"},
        {"eth0", up | IFF_BROADCAST, "192.168.7.20", "255.255.255.0"},
        {"eth0", up | IFF_BROADCAST, nullptr, nullptr},                     // its IPv6 entry
        {"eth1", IFF_BROADCAST, "10.1.0.5", "255.255.0.0"},                  // down
        {"tun0", up | IFF_POINTOPOINT, "10.8.0.2", "255.255.255.0"},         // no broadcast
        {"eth2", up | IFF_BROADCAST, "172.16.4.9", "255.255.255.254"},       // a /31
        {"eth3", up | IFF_BROADCAST, "192.168.7.21", "255.255.255.0"},       // a network already listed
        {"eth4", up | IFF_BROADCAST, "172.20.9.17", "255.255.255.252"},      // a /30
    });
    std::vector<UdpSocket::LocalNetwork> const networks = UdpSocket::searchNetworksOf(&list.entries[0]);
    struct Expected {
        char const* address;
        char const* network;
        char const* broadcast;
    };
    Expected const expected[] = {
        {"127.0.0.1", "127.0.0.0", "127.255.255.255"},
        {"192.168.7.20", "192.168.7.0", "192.168.7.255"},
        {"172.20.9.17", "172.20.9.16", "172.20.9.19"},
    };
    ASSERT_EQ(networks.size(), std::size(expected));
    for (std::size_t i = 0; i < networks.size(); ++i) {
        EXPECT_EQ(textOf(networks[i].address), expected[i].address);
        EXPECT_EQ(textOf(networks[i].network), expected[i].network);
        EXPECT_EQ(textOf(networks[i].broadcast()), expected[i].broadcast);
        EXPECT_TRUE(networks[i].contains(networks[i].address));
    }
    std::uint32_t outside = 0;
    ASSERT_TRUE(UdpSocket::parse("192.168.8.1", outside));
    EXPECT_FALSE(networks[1].contains(outside));
    EXPECT_TRUE(UdpSocket::searchNetworksOf(nullptr).empty());
}

// An address the resolver has no name for stands for itself; the loopback address has a name on
// every machine ("localhost" in /etc/hosts).
TEST(UdpSocketTest, HostNamesFallBackToTheAddress) {
    std::uint32_t loopback = 0;
    std::uint32_t unnamed = 0;
    ASSERT_TRUE(UdpSocket::parse("127.0.0.1", loopback));
    // From the documentation range, which no resolver names.
    ASSERT_TRUE(UdpSocket::parse("192.0.2.254", unnamed));
    std::vector<String> const names = hostNamesOf({loopback, unnamed}, 2000);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], String("127.0.0.1"));
    EXPECT_FALSE(names[0].isEmpty());
    EXPECT_EQ(names[1], String("192.0.2.254"));
    EXPECT_TRUE(hostNamesOf({}, 0).empty());
}

} // namespace
} // namespace Tessra
