// The slave server: answers discovery, takes one master at a time, runs a slave render of the
// master's scene and relays between the master and the slave core on this machine. Every read
// from a peer is bounded in size and time.
#include "standalone/tools/drServer/DrServer.h"

#include "base/string/String.h"
#include "renderer/distributed/DrProtocol.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Tessra::DrServer {

namespace {

using Clock = std::chrono::steady_clock;

// Seconds: a master's handshake, the scene's upload without progress, the slave core's link and
// handshake, a message once its first byte came, the end of a core after SIGTERM.
constexpr int HANDSHAKE_SECONDS = 120;
constexpr int UPLOAD_IDLE_SECONDS = 30;
constexpr int CORE_LINK_SECONDS = 60;
constexpr int MESSAGE_SECONDS = 10;
constexpr int TERMINATE_SECONDS = 10;
// Bounds of what a peer sends: a message, a datagram, the scene.
constexpr std::size_t MAX_MESSAGE_BYTES = 1 << 20;
constexpr int MAX_DATAGRAM_BYTES = 256;
constexpr std::uint64_t MAX_SCENE_BYTES = 2147483647;
constexpr std::size_t CHUNK_BYTES = 65536;
// How often the relay looks at the dump folder and the core, in milliseconds.
constexpr int RELAY_TICK_MS = 200;

// Owns one descriptor.
class Fd {
public:
    explicit Fd(int const fd = -1) noexcept : mFd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    Fd(Fd&& other) noexcept : mFd(other.mFd) { other.mFd = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset(other.mFd);
            other.mFd = -1;
        }
        return *this;
    }
    int get() const noexcept { return mFd; }
    void reset(int const fd = -1) noexcept {
        if (mFd >= 0) {
            ::close(mFd);
        }
        mFd = fd;
    }

private:
    int mFd;
};

int remainingMs(Clock::time_point const deadline) {
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::max<long long>(0, left));
}

bool waitReadable(int const fd, int const ms) {
    pollfd waiting = {fd, POLLIN, 0};
    int result = 0;
    do {
        result = ::poll(&waiting, 1, ms);
    } while (result < 0 && errno == EINTR);
    return result == 1;
}

bool readExact(int const fd, void* const target, std::size_t const count, Clock::time_point const deadline) {
    auto* const bytes = static_cast<char*>(target);
    for (std::size_t done = 0; done < count;) {
        if (!waitReadable(fd, remainingMs(deadline))) {
            return false;
        }
        ssize_t const got = ::recv(fd, bytes + done, count - done, 0);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        done += std::size_t(got);
    }
    return true;
}

bool writeAll(int const fd, void const* const source, std::size_t const count) {
    auto const* const bytes = static_cast<char const*>(source);
    Clock::time_point const deadline = Clock::now() + std::chrono::seconds(MESSAGE_SECONDS);
    for (std::size_t done = 0; done < count;) {
        pollfd waiting = {fd, POLLOUT, 0};
        if (::poll(&waiting, 1, remainingMs(deadline)) != 1) {
            return false;
        }
        // Sockets and files alike; SIGPIPE is ignored by the server.
        ssize_t const sent = ::write(fd, bytes + done, count - done);
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        done += std::size_t(sent);
    }
    return true;
}

enum class Read { OK, QUIET, BROKEN };

// One message frame: its bytes up to the zero byte, at most MAX_MESSAGE_BYTES, all within
// MESSAGE_SECONDS of the first. QUIET when nothing came within `waitMs`.
Read readMessage(int const fd, std::string& text, int const waitMs) {
    text.clear();
    if (!waitReadable(fd, waitMs)) {
        return Read::QUIET;
    }
    Clock::time_point const deadline = Clock::now() + std::chrono::seconds(MESSAGE_SECONDS);
    for (char byte = 0; text.size() <= MAX_MESSAGE_BYTES;) {
        if (!readExact(fd, &byte, 1, deadline)) {
            return Read::BROKEN;
        }
        if (byte == 0) {
            return Read::OK;
        }
        text += byte;
    }
    return Read::BROKEN;
}

bool writeMessage(int const fd, std::string const& text) {
    return writeAll(fd, text.c_str(), text.size() + 1);
}

String wireText(std::string const& bytes) {
    return Dr::textFromBytes(bytes.data(), int(bytes.size()));
}

// The value of root/element in a message, or nothing.
bool valueOf(std::string const& text, String const& root, char const* const element, std::string& value) {
    String found;
    if (!Dr::xmlExtractElementValue(wireText(text), root, String(element), found)) {
        return false;
    }
    Stack<char> const bytes = Dr::mirrorBytes(found);
    value.assign(bytes.data(), std::size_t(bytes.size()));
    return true;
}

std::string escapeXml(std::string const& text) {
    std::string escaped;
    for (char const c : text) {
        switch (c) {
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '&': escaped += "&amp;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

Fd listenTcp(std::uint32_t const address, int const port) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int const yes = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(std::uint16_t(port));
    local.sin_addr.s_addr = htonl(address);
    if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::listen(fd.get(), 4) != 0) {
        return Fd();
    }
    return fd;
}

Fd bindUdp(std::uint32_t const address, int const port) {
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    int const yes = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &yes, sizeof(yes));
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(std::uint16_t(port));
    local.sin_addr.s_addr = htonl(address);
    if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        return Fd();
    }
    return fd;
}

// Accepts one connection; the peer's address in host order.
Fd acceptFrom(int const listener, std::uint32_t& peer) {
    sockaddr_in from = {};
    socklen_t length = sizeof(from);
    Fd fd(::accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC));
    peer = ntohl(from.sin_addr.s_addr);
    return fd;
}

// Streams the scene blob into the file: the count bounded, the bytes never held whole.
bool receiveScene(int const fd, std::string const& path) {
    std::uint64_t count = 0;
    if (!readExact(fd, &count, sizeof(count), Clock::now() + std::chrono::seconds(UPLOAD_IDLE_SECONDS)) ||
        count > MAX_SCENE_BYTES) {
        return false;
    }
    Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    std::vector<char> chunk(CHUNK_BYTES);
    for (std::uint64_t left = count; left > 0;) {
        std::size_t const piece = std::size_t(std::min<std::uint64_t>(left, CHUNK_BYTES));
        if (file.get() < 0 ||
            !readExact(fd, chunk.data(), piece, Clock::now() + std::chrono::seconds(UPLOAD_IDLE_SECONDS)) ||
            !writeAll(file.get(), chunk.data(), piece)) {
            return false;
        }
        left -= piece;
    }
    return file.get() >= 0;
}

// M4 and M5 for one finished dump file, which is then deleted.
bool forwardDump(int const master, std::filesystem::path const& file) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status = {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        std::uint64_t(status.st_size) > MAX_SCENE_BYTES) {
        ::unlink(file.c_str());
        return true;
    }
    std::string const command = "<TessraDrCommand><Command>DumpExr</Command></TessraDrCommand>";
    std::uint64_t const count = std::uint64_t(status.st_size);
    if (!writeMessage(master, command) || !writeAll(master, &count, sizeof(count))) {
        return false;
    }
    std::vector<char> chunk(CHUNK_BYTES);
    for (std::uint64_t left = count; left > 0;) {
        ssize_t const got = ::read(fd.get(), chunk.data(), std::size_t(std::min<std::uint64_t>(left, CHUNK_BYTES)));
        if (got <= 0 || !writeAll(master, chunk.data(), std::size_t(got))) {
            return false;
        }
        left -= std::uint64_t(got);
    }
    ::unlink(file.c_str());
    return true;
}

// Forwards every finished "dump"N".exr" in order of N; false when the master link failed.
bool forwardDumps(int const master, std::filesystem::path const& folder) {
    std::vector<std::pair<long long, std::filesystem::path>> dumps;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string const name = entry.path().filename().string();
        if (name.size() > 8 && name.rfind("dump", 0) == 0 && name.substr(name.size() - 4) == ".exr") {
            std::string const digits = name.substr(4, name.size() - 8);
            if (!digits.empty() && digits.size() < 10 &&
                std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                dumps.emplace_back(std::stoll(digits), entry.path());
            }
        }
    }
    std::sort(dumps.begin(), dumps.end());
    for (auto const& dump : dumps) {
        if (!forwardDump(master, dump.second)) {
            return false;
        }
    }
    return true;
}

pid_t startCore(Config const& config, std::string const& scene, std::string const& conf) {
    std::vector<std::string> arguments = {config.standalone, scene, "-silent", "-drSlave", config.address};
    if (!conf.empty()) {
        arguments.insert(arguments.begin() + 3, {"-c", conf});
    }
    pid_t const child = ::fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

// Ends the core: SIGTERM, then SIGKILL when it has not exited after TERMINATE_SECONDS.
void endCore(pid_t const child) {
    if (child <= 0) {
        return;
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
        return;
    }
    ::kill(child, SIGTERM);
    Clock::time_point const deadline = Clock::now() + std::chrono::seconds(TERMINATE_SECONDS);
    while (Clock::now() < deadline) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            return;
        }
        ::usleep(50000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
}

// Relays between the master and the core until the core exits or the master goes.
void relay(int const master, int const localListener, pid_t const child, std::filesystem::path const& dumps,
           std::string const& extraData) {
    // The core's link and handshake.
    Fd core;
    Clock::time_point const linkDeadline = Clock::now() + std::chrono::seconds(CORE_LINK_SECONDS);
    while (core.get() < 0 && Clock::now() < linkDeadline) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            return;
        }
        if (waitReadable(localListener, RELAY_TICK_MS)) {
            std::uint32_t peer = 0;
            core = acceptFrom(localListener, peer);
        }
    }
    std::string hello;
    std::string init;
    if (core.get() < 0 || readMessage(core.get(), hello, CORE_LINK_SECONDS * 1000) != Read::OK ||
        !valueOf(hello, Dr::ROOTNAME_LOCAL, "HandshakeInit", init) || init != "init" ||
        !writeMessage(core.get(), "<TessraDrLocal><HandshakeResponse>ok</HandshakeResponse><DumpFilename>" +
                                      escapeXml(dumps.string()) + "</DumpFilename>" + extraData + "</TessraDrLocal>")) {
        return;
    }
    for (bool coreLinked = true;;) {
        pollfd waiting[2] = {{master, POLLIN, 0}, {coreLinked ? core.get() : -1, POLLIN, 0}};
        ::poll(waiting, 2, RELAY_TICK_MS);
        std::string text;
        if (waiting[0].revents != 0) {
            Read const read = readMessage(master, text, 0);
            if (read == Read::BROKEN) {
                return;
            }
            std::string command;
            if (read == Read::OK && coreLinked && valueOf(text, Dr::ROOTNAME_COMMAND, "Command", command) &&
                command == "EndRender") {
                writeMessage(core.get(), text);
            }
        }
        if (coreLinked && waiting[1].revents != 0) {
            Read const read = readMessage(core.get(), text, 0);
            String message;
            if (read == Read::BROKEN) {
                coreLinked = false;
            } else if (read == Read::OK && Dr::classifySlaveText(wireText(text), message) == Dr::SlaveText::MESSAGE &&
                       !writeMessage(master, text)) {
                return;
            }
        }
        int status = 0;
        bool const exited = ::waitpid(child, &status, WNOHANG) == child;
        if (!forwardDumps(master, dumps) || exited) {
            return;
        }
    }
}

// One master's frame, from its handshake to the end of its core.
void serveMaster(Config const& config, int const master, int const localListener) {
    std::string hello;
    std::string init;
    if (readMessage(master, hello, HANDSHAKE_SECONDS * 1000) != Read::OK ||
        !valueOf(hello, Dr::ROOTNAME_REMOTE, "HandshakeInit", init) || init != "init" ||
        !writeMessage(master, "<TessraDrRemote><HandshakeResponse>ok</HandshakeResponse></TessraDrRemote>")) {
        return;
    }
    std::string extraData;
    for (char const* const name : {"FrameName", "HostVersion", "CameraName"}) {
        std::string value;
        if (valueOf(hello, Dr::ROOTNAME_REMOTE, name, value)) {
            extraData += std::string("<") + name + ">" + escapeXml(value) + "</" + name + ">";
        }
    }
    // A private work folder (mode 0700) for the scene and the dumps, removed after the frame.
    std::string pattern = config.workParent + "/tessra-dr-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        return;
    }
    std::filesystem::path const work(pattern);
    std::filesystem::path const dumps = work / "dumps";
    std::string const scene = (work / "scene.pack").string();
    std::string conf;
    pid_t child = -1;
    if (::mkdir(dumps.c_str(), 0700) == 0 && receiveScene(master, scene)) {
        if (config.threads != 0) {
            conf = (work / "slave.conf").string();
            FILE* const file = std::fopen(conf.c_str(), "w");
            if (file) {
                std::fprintf(file, "int system.numThreads = %d\n", config.threads);
                std::fclose(file);
            }
        }
        child = startCore(config, scene, conf);
        if (child > 0) {
            relay(master, localListener, child, dumps, extraData);
        }
    }
    endCore(child);
    std::error_code error;
    std::filesystem::remove_all(work, error);
}

// Answers a discovery request from an allowed network from this server's own address.
void answerDiscovery(Config const& config, int const listener, int const sender) {
    char buffer[MAX_DATAGRAM_BYTES] = {};
    sockaddr_in from = {};
    socklen_t length = sizeof(from);
    ssize_t const got = ::recvfrom(listener, buffer, sizeof(buffer) - 1, 0, reinterpret_cast<sockaddr*>(&from), &length);
    std::uint32_t const peer = ntohl(from.sin_addr.s_addr);
    if (got <= 0 || std::none_of(config.allowed.begin(), config.allowed.end(),
                                 [peer](Network const& network) { return network.contains(peer); })) {
        return;
    }
    std::string value;
    if (!valueOf(std::string(buffer, std::size_t(got)), Dr::ROOTNAME_DISCOVERY, "Request", value)) {
        return;
    }
    std::string const reply = std::string("<TessraDrDiscovery><Reply>ok</Reply></TessraDrDiscovery>") + '\0';
    ::sendto(sender, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
}

volatile std::sig_atomic_t gStop = 0;

} // namespace

bool parseAddress(std::string const& text, std::uint32_t& address) {
    in_addr parsed = {};
    if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
        return false;
    }
    address = ntohl(parsed.s_addr);
    return true;
}

bool parseNetwork(std::string const& text, Network& network) {
    std::size_t const slash = text.find('/');
    std::uint32_t address = 0;
    if (slash == std::string::npos || !parseAddress(text.substr(0, slash), address)) {
        return false;
    }
    std::string const prefix = text.substr(slash + 1);
    if (prefix.empty() || prefix.size() > 2 ||
        !std::all_of(prefix.begin(), prefix.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    int const bits = std::stoi(prefix);
    if (bits < 1 || bits > 32) {
        return false;
    }
    network.mask = bits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);
    network.address = address & network.mask;
    return true;
}

int run(Config const& config) {
    std::uint32_t address = 0;
    if (!parseAddress(config.address, address)) {
        std::cerr << "ERROR: no IPv4 address: " << config.address << std::endl;
        return 1;
    }
    Fd const masters = listenTcp(address, Dr::SLAVE_PORT);
    Fd const local = listenTcp(address, Dr::LOCAL_PORT);
    Fd const discovery = bindUdp(config.network.address | ~config.network.mask, Dr::DISCOVERY_PORT);
    Fd const replies = bindUdp(address, 0);
    if (masters.get() < 0 || local.get() < 0) {
        std::cerr << "ERROR: cannot listen on " << config.address << " (TCP " << Dr::SLAVE_PORT << " and "
                  << Dr::LOCAL_PORT << ")" << std::endl;
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTERM, [](int) { gStop = 1; });
    std::signal(SIGINT, [](int) { gStop = 1; });
    std::cout << "TessraDrServer listening on " << config.address << std::endl;
    while (!gStop) {
        pollfd waiting[2] = {{masters.get(), POLLIN, 0}, {discovery.get(), POLLIN, 0}};
        if (::poll(waiting, discovery.get() >= 0 ? 2 : 1, RELAY_TICK_MS * 5) <= 0) {
            continue;
        }
        if ((waiting[1].revents & POLLIN) != 0 && replies.get() >= 0) {
            answerDiscovery(config, discovery.get(), replies.get());
        }
        if ((waiting[0].revents & POLLIN) != 0) {
            std::uint32_t peer = 0;
            Fd const master = acceptFrom(masters.get(), peer);
            bool const allowed = std::any_of(config.allowed.begin(), config.allowed.end(),
                                             [peer](Network const& network) { return network.contains(peer); });
            if (master.get() >= 0 && allowed) {
                serveMaster(config, master.get(), local.get());
            }
        }
    }
    return 0;
}

} // namespace Tessra::DrServer
