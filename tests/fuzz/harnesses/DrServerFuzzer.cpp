// A slave server reading a master: the master's handshake at the server's door, then, once the door
// has handed the master over, the messages that the relay reads from it (an "EndRender" command is
// what it looks for). The input's first frame, up to and including its zero byte, is the handshake;
// the rest comes after the door took it. The door listens on a Unix stream socket of the process
// rather than TCP port 19668: what it reads is the same, and a million short links leave no ports
// waiting behind them.
#include "renderer/distributed/DrProtocol.h"
#include "standalone/tools/drServer/MasterDoor.h"
#include "standalone/tools/drServer/ServerIo.h"
#include "tests/fuzz/Harnesses.h"

#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Tessra::Fuzzing::DrServer {

namespace {

using namespace Tessra::DrServer;

// How long the harness waits at most for the door's next step to show, in milliseconds.
constexpr int STEP_WAIT_MS = 1000;

// The door's listener, in the abstract namespace of Unix sockets under a name of this process.
sockaddr_un listenerAddress() {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string const name = "tessra-fuzz-door-" + std::to_string(::getpid());
    std::copy(name.begin(), name.end(), address.sun_path + 1);
    return address;
}

struct Door {
    Door() {
        sockaddr_un const address = listenerAddress();
        if (::bind(listener.get(), reinterpret_cast<sockaddr const*>(&address), sizeof(address)) != 0 ||
            ::listen(listener.get(), 4) != 0) {
            throw std::runtime_error("the harness cannot listen for its masters");
        }
        // Every peer is let in: a Unix socket has no IPv4 address.
        config.allowed = {Network{0, 0}};
    }

    Fd listener{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    Config config;
    MasterDoor door{config, listener.get()};
};

Fd connectMaster() {
    Fd master(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un const address = listenerAddress();
    if (::connect(master.get(), reinterpret_cast<sockaddr const*>(&address), sizeof(address)) != 0) {
        throw std::runtime_error("the harness cannot reach its door");
    }
    return master;
}

// The master's side sends on a thread of its own, so that a frame longer than the socket takes
// waits for the server's reads; a link the server has closed takes nothing more (no SIGPIPE).
// With `last`, the master closes its sending side after.
std::thread send(int const master, std::string const bytes, bool const last) {
    return std::thread([master, bytes, last] {
        for (std::size_t done = 0; done < bytes.size();) {
            ssize_t const sent = ::send(master, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent <= 0) {
                break;
            }
            done += std::size_t(sent);
        }
        if (last) {
            ::shutdown(master, SHUT_WR);
        }
    });
}

// The door's answer to the master's handshake: the master handed over, or its link dropped.
std::optional<MasterDoor::Arrival> answer(MasterDoor& door, int const master) {
    for (;;) {
        if (std::optional<MasterDoor::Arrival> arrival = door.step(false)) {
            return arrival;
        }
        // A dropped link reaches the master as its end; not busy, the door sends nothing before.
        char byte = 0;
        if (waitReadable(master, 0) && ::recv(master, &byte, 1, MSG_DONTWAIT) <= 0) {
            return std::nullopt;
        }
        std::vector<int> const waited = door.descriptors();
        std::vector<pollfd> waiting;
        for (int const fd : waited) {
            waiting.push_back(pollfd{fd, POLLIN, 0});
        }
        waiting.push_back(pollfd{master, POLLIN, 0});
        ::poll(waiting.data(), nfds_t(waiting.size()), STEP_WAIT_MS);
    }
}

} // namespace

bool read(Input const input) {
    static Door door;
    std::string const bytes(input.begin(), input.end());
    std::size_t const end = bytes.find('\0');
    std::string const handshake = bytes.substr(0, end == std::string::npos ? end : end + 1);
    Fd const master = connectMaster();
    // A master whose handshake has no end has stopped sending.
    std::thread handshaking = send(master.get(), handshake, end == std::string::npos);
    std::optional<MasterDoor::Arrival> const arrival = answer(door.door, master.get());
    handshaking.join();
    if (!arrival) {
        return false;
    }
    std::thread commanding = send(master.get(), bytes.substr(handshake.size()), true);
    std::string text;
    std::string command;
    bool ended = false;
    while (readMessage(arrival->link.get(), text, 0) == Read::OK) {
        ended = ended || (valueOf(text, Dr::ROOTNAME_COMMAND, "Command", command) && command == "EndRender");
    }
    commanding.join();
    return ended;
}

} // namespace Tessra::Fuzzing::DrServer
