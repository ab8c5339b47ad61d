#include "base/net/HostNames.h"

#include "base/net/UdpSocket.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <system_error>
#include <sys/socket.h>
#include <thread>

namespace Tessra {

namespace {

// The answers of the lookups of one call, shared with the lookup threads, which may outlive it.
struct Lookups {
    std::mutex lock;
    std::condition_variable answered;
    std::vector<std::string> names;
    std::size_t pending = 0;
};

// The resolver's name of the address; empty when it has none.
std::string nameOf(std::uint32_t const address) {
    sockaddr_in socketAddress = {};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr.s_addr = htonl(address);
    char name[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<sockaddr const*>(&socketAddress), sizeof(socketAddress), name, sizeof(name),
                      nullptr, 0, NI_NAMEREQD) != 0) {
        return {};
    }
    return name;
}

} // namespace

std::vector<String> hostNamesOf(std::vector<std::uint32_t> const& addresses, int const boundMilliseconds) {
    auto const lookups = std::make_shared<Lookups>();
    lookups->names.resize(addresses.size());
    lookups->pending = addresses.size();
    // Step 1: one detached lookup per address, since the resolver has no time-out of its own.
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        try {
            std::thread([lookups, i, address = addresses[i]] {
                std::string const name = nameOf(address);
                std::lock_guard<std::mutex> const guard(lookups->lock);
                lookups->names[i] = name;
                --lookups->pending;
                lookups->answered.notify_all();
            }).detach();
        } catch (std::system_error const&) {
            // No thread to spare: that address stands for itself.
            std::lock_guard<std::mutex> const guard(lookups->lock);
            --lookups->pending;
        }
    }
    // Step 2: wait for them within the bound, then take what came.
    std::vector<String> result;
    std::unique_lock<std::mutex> guard(lookups->lock);
    lookups->answered.wait_for(guard, std::chrono::milliseconds(boundMilliseconds),
                               [&lookups] { return lookups->pending == 0; });
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (!lookups->names[i].empty()) {
            result.push_back(String::fromUtf8(lookups->names[i].c_str()));
        } else {
            char text[16];
            UdpSocket::format(addresses[i], text);
            result.push_back(String(text));
        }
    }
    return result;
}

} // namespace Tessra
