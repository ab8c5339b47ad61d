#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Tessra::DrServer {

// One IPv4 network in host byte order.
struct Network {
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
    bool contains(std::uint32_t const other) const noexcept { return (other & mask) == address; }
};

struct Config {
    // The address of this server: TCP 19668 (masters) is bound there only; discovery requests are
    // taken on its network's broadcast address.
    std::string address;
    // The loopback address whose TCP 19667 the slave core links to: the address itself when it is
    // one of 127.0.0.0/8, else 127.0.0.1 unless given.
    std::string localAddress;
    // The networks whose masters are served; 127.0.0.0/8 unless given.
    std::vector<Network> allowed;
    // The network searched by masters (for the broadcast address of discovery); /8 around the address.
    Network network;
    // The slave program and its thread count (0: the program's own choice).
    std::string standalone;
    int threads = 0;
    // The folder under which each frame's private work folder is made.
    std::string workParent;
    // The largest scene a master may upload, in bytes.
    std::uint64_t maxSceneBytes = std::uint64_t(1) << 30;
    // The bound of the slave core's resident memory in bytes (a core above it is ended and its frame
    // fails); 0 for none.
    std::uint64_t coreMemoryBytes = 0;
};

// Reads "a.b.c.d/prefix" (prefix 1 to 32); false for anything else.
bool parseNetwork(std::string const& text, Network& network);
// Reads a dotted IPv4 address into host byte order; false for anything else.
bool parseAddress(std::string const& text, std::uint32_t& address);

// Whether the slave program and the work folder can serve: an error text naming the cause, or "".
std::string checkConfig(Config const& config);

// Serves masters one at a time until a stop signal ends the process; returns the exit code when it
// cannot serve. What servers that were killed left in the work folders' parent is removed first.
int run(Config const& config);

} // namespace Tessra::DrServer
