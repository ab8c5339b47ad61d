// The slave server: answers discovery, serves one master at a time (others are told that it is
// busy), runs a slave render of the master's scene and relays between the master and the slave
// core on this machine. Every read from a peer is bounded in size and time; only the core that this
// server started is let onto the local link.
#include "standalone/tools/drServer/DrServer.h"

#include "base/common/Exception.h"
#include "base/io/Leftovers.h"
#include "base/io/OwnedFolder.h"
#include "base/io/PrivateFolderNames.h"
#include "base/system/SystemText.h"
#include "renderer/distributed/DrProtocol.h"
#include "standalone/tools/drServer/CoreProcess.h"
#include "standalone/tools/drServer/MasterDoor.h"
#include "standalone/tools/drServer/ServerIo.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace Tessra::DrServer {

namespace {

// Seconds: the slave core's link and handshake; an upload takes at most UPLOAD_BASE_SECONDS plus
// one second per MIN_UPLOAD_BYTES_PER_SECOND of the scene that came (not of the size announced),
// and no byte for IDLE_SECONDS ends it; a core after SIGTERM before SIGKILL.
constexpr int CORE_LINK_SECONDS = 60;
constexpr int UPLOAD_BASE_SECONDS = 30;
constexpr std::uint64_t MIN_UPLOAD_BYTES_PER_SECOND = 1 << 20;
constexpr int CORE_GRACE_SECONDS = 5;
// Seconds a master whose upload was refused may go on sending before its link is closed.
constexpr int REFUSAL_SECONDS = 5;
// Disk room kept free beside an uploaded scene, for the core's dumps and log.
constexpr std::uint64_t DISK_RESERVE_BYTES = std::uint64_t(256) << 20;
constexpr int MAX_DATAGRAM_BYTES = 256;
// The protocol's limit of a blob.
constexpr std::uint64_t MAX_BLOB_BYTES = 2147483647;
constexpr std::size_t CHUNK_BYTES = 65536;
// How often the relay looks at the dump folder, the core and the masters' port, in milliseconds.
constexpr int TICK_MS = 200;
// The longest text of the core's errors that reaches the master.
constexpr std::size_t MAX_ERROR_TEXT = 512;

// The files of a work folder.
constexpr char const* SCENE_NAME = "scene.pack";
constexpr char const* CONF_NAME = "slave.conf";
constexpr char const* DUMPS_NAME = "dumps";
constexpr char const* ERRORS_NAME = "errors.txt";
constexpr std::uint32_t LOOPBACK_NETWORK = 0x7F000000u;
constexpr std::uint32_t LOOPBACK_MASK = 0xFF000000u;

// Waits up to `ms` for any of the descriptors (and the door's) to turn readable.
void waitAny(std::vector<int> descriptors, MasterDoor const& door, int const ms) {
    std::vector<int> const doorDescriptors = door.descriptors();
    descriptors.insert(descriptors.end(), doorDescriptors.begin(), doorDescriptors.end());
    std::vector<pollfd> waiting;
    for (int const fd : descriptors) {
        waiting.push_back(pollfd{fd, POLLIN, 0});
    }
    ::poll(waiting.data(), nfds_t(waiting.size()), ms);
}

// Waits until the descriptor turns readable, at the latest until the deadline, while the door
// answers every other master at once that the server is busy; false at the deadline.
bool waitServing(int const fd, Clock::time_point const deadline, MasterDoor& door) {
    for (;;) {
        door.step(true);
        if (waitReadable(fd, 0)) {
            return true;
        }
        int const left = remainingMs(deadline);
        if (left == 0) {
            return false;
        }
        waitAny({fd}, door, std::min(left, TICK_MS));
    }
}

// Reads exactly `count` bytes by the deadline, the door answered while it waits.
bool readServing(int const fd, void* const target, std::size_t const count, Clock::time_point const deadline,
                 MasterDoor& door) {
    auto* const bytes = static_cast<char*>(target);
    for (std::size_t done = 0; done < count;) {
        if (!waitServing(fd, deadline, door)) {
            return false;
        }
        ssize_t const got = ::recv(fd, bytes + done, count - done, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        done += std::size_t(got);
    }
    return true;
}

// The master is told why its frame cannot be served; the link may already be gone.
void tellMaster(int const master, std::string const& text) {
    std::cerr << "TessraDrServer: " << text << std::endl;
    writeMessage(master, slaveMessage(text));
}

// A write into the work folder that failed, for the master: what could not be written and the
// system's reason (`error`, an errno).
std::string workFailure(std::string const& what, int const error) {
    return "the server cannot write " + what + " into its work folder: " + std::strerror(error);
}

// The free disk of the work folder, through its descriptor.
std::uint64_t freeDiskBytes(int const work) {
    struct statvfs status = {};
    return ::fstatvfs(work, &status) == 0 ? std::uint64_t(status.f_bavail) * status.f_frsize : 0;
}

// Makes the file `name` in the work folder through its descriptor, new and the server's alone.
Fd makeWorkFile(int const work, char const* const name) {
    return Fd(::openat(work, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

// Closes a file written whole; false, with errno, when the system reports a failed write at its close.
bool closeWritten(Fd& file) {
    int const descriptor = file.get();
    file.release();
    return ::close(descriptor) == 0;
}

// The scene's announced size, when it comes within IDLE_SECONDS and both the server's limit and its
// free disk can take it; the master is told why otherwise.
std::optional<std::uint64_t> receiveSceneSize(Config const& config, int const master, int const work,
                                              MasterDoor& door) {
    std::uint64_t count = 0;
    if (!readServing(master, &count, sizeof(count), Clock::now() + std::chrono::seconds(IDLE_SECONDS), door)) {
        tellMaster(master, "the master sent no scene within " + std::to_string(IDLE_SECONDS) + " s of the handshake");
        return std::nullopt;
    }
    if (count > std::min(config.maxSceneBytes, MAX_BLOB_BYTES)) {
        tellMaster(master, "the scene of " + std::to_string(count) + " bytes exceeds the server's limit of " +
                               std::to_string(config.maxSceneBytes) + " bytes");
        return std::nullopt;
    }
    if (count + DISK_RESERVE_BYTES > freeDiskBytes(work)) {
        tellMaster(master, "the scene of " + std::to_string(count) + " bytes does not fit the server's free disk");
        return std::nullopt;
    }
    return count;
}

// Why an upload in progress is given up, or "" while it may go on: a master that sends nothing for
// IDLE_SECONDS, or that falls behind MIN_UPLOAD_BYTES_PER_SECOND once UPLOAD_BASE_SECONDS have
// passed. The time allowed grows with what came, so a large announced size buys a slow or silent
// peer nothing.
std::string stalledUpload(Clock::time_point const start, Clock::time_point const lastByte,
                          std::uint64_t const received) {
    Clock::time_point const now = Clock::now();
    if (now - lastByte >= std::chrono::seconds(IDLE_SECONDS)) {
        return "the scene stopped: no byte came for " + std::to_string(IDLE_SECONDS) + " s";
    }
    if (now - start >= std::chrono::seconds(UPLOAD_BASE_SECONDS) +
                           std::chrono::seconds(std::int64_t(received / MIN_UPLOAD_BYTES_PER_SECOND))) {
        return "the scene came slower than " + std::to_string(MIN_UPLOAD_BYTES_PER_SECOND) + " bytes/s (" +
               std::to_string(received) + " bytes in " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - start).count()) + " s)";
    }
    return std::string();
}

// Streams the scene blob into its file in the work folder, the bytes never held whole, as long as the
// master keeps sending (stalledUpload). Other masters are told that the server is busy meanwhile. A
// file that cannot be made or written is told to the master.
bool receiveScene(Config const& config, int const master, int const work, MasterDoor& door) {
    std::optional<std::uint64_t> const count = receiveSceneSize(config, master, work, door);
    if (!count) {
        return false;
    }
    Clock::time_point const start = Clock::now();
    Clock::time_point lastByte = start;
    Fd file = makeWorkFile(work, SCENE_NAME);
    if (file.get() < 0) {
        tellMaster(master, workFailure("the scene", errno));
        return false;
    }
    std::vector<char> chunk(CHUNK_BYTES);
    for (std::uint64_t left = *count; left > 0;) {
        std::string const stalled = stalledUpload(start, lastByte, *count - left);
        if (!stalled.empty()) {
            tellMaster(master, stalled);
            return false;
        }
        door.step(true);
        if (!waitReadable(master, TICK_MS)) {
            continue;
        }
        ssize_t const got = ::recv(master, chunk.data(), std::size_t(std::min<std::uint64_t>(left, CHUNK_BYTES)), 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        if (!writeAll(file.get(), chunk.data(), std::size_t(got))) {
            tellMaster(master, workFailure("the scene", errno));
            return false;
        }
        lastByte = Clock::now();
        left -= std::uint64_t(got);
    }
    if (!closeWritten(file)) {
        tellMaster(master, workFailure("the scene", errno));
        return false;
    }
    return true;
}

// Closes the link of a refused upload only after the master has stopped sending (or
// REFUSAL_SECONDS passed): a close with unread bytes would reset the link and could take the
// server's explanation with it.
void closeAfterRefusal(int const master) {
    ::shutdown(master, SHUT_WR);
    Clock::time_point const deadline = Clock::now() + std::chrono::seconds(REFUSAL_SECONDS);
    std::vector<char> chunk(CHUNK_BYTES);
    while (waitReadable(master, remainingMs(deadline)) && ::recv(master, chunk.data(), chunk.size(), 0) > 0) {
    }
}

// M4 and M5 for one finished dump file in the dumps folder, which is then deleted there.
bool forwardDump(int const master, int const dumps, char const* const name) {
    Fd fd(::openat(dumps, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status = {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        std::uint64_t(status.st_size) > MAX_BLOB_BYTES) {
        ::unlinkat(dumps, name, 0);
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
    ::unlinkat(dumps, name, 0);
    return true;
}

// The number of a finished dump's name, "dump"N".exr"; -1 for any other name.
long long dumpNumber(std::string const& name) {
    if (name.size() <= 8 || name.rfind("dump", 0) != 0 || name.substr(name.size() - 4) != ".exr") {
        return -1;
    }
    std::string const digits = name.substr(4, name.size() - 8);
    if (digits.empty() || digits.size() >= 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return -1;
    }
    return std::stoll(digits);
}

// Forwards every finished dump of the dumps folder, listed through its descriptor, in order of N;
// false when the master link failed.
bool forwardDumps(int const master, int const dumps) {
    std::vector<std::pair<long long, std::string>> found;
    std::unique_ptr<DIR, int (*)(DIR*)> const listing(
        ::fdopendir(::openat(dumps, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), &::closedir);
    for (dirent const* entry = listing ? ::readdir(listing.get()) : nullptr; entry != nullptr;
         entry = ::readdir(listing.get())) {
        if (long long const number = dumpNumber(entry->d_name); number >= 0) {
            found.emplace_back(number, entry->d_name);
        }
    }
    std::sort(found.begin(), found.end());
    for (auto const& dump : found) {
        if (!forwardDump(master, dumps, dump.second.c_str())) {
            return false;
        }
    }
    return true;
}

// Closes every connection waiting on the local port: none is carried into a frame.
void dropQueued(int const localListener) {
    for (std::uint32_t peer = 0; acceptFrom(localListener, peer).get() >= 0;) {
    }
}

// The core's link: only a connection whose other end the core holds is taken; every other one is
// closed. Empty when the core did not link within CORE_LINK_SECONDS or ended.
Fd linkCore(int const localListener, CoreProcess& core, MasterDoor& door) {
    Clock::time_point const deadline = Clock::now() + std::chrono::seconds(CORE_LINK_SECONDS);
    while (Clock::now() < deadline && core.running()) {
        door.step(true);
        waitAny({localListener}, door, TICK_MS);
        for (;;) {
            std::uint32_t peer = 0;
            Fd candidate = acceptFrom(localListener, peer);
            if (candidate.get() < 0) {
                break;
            }
            if (peerIsProcess(candidate.get(), core.pid())) {
                return candidate;
            }
        }
    }
    return Fd();
}

// The last lines of the core's errors, read through the work folder, at most MAX_ERROR_TEXT bytes,
// on one line.
std::string errorTail(int const work) {
    Fd const file(::openat(work, ERRORS_NAME, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    std::string text;
    std::vector<char> chunk(CHUNK_BYTES);
    for (ssize_t got = file.get() < 0 ? 0 : ::read(file.get(), chunk.data(), chunk.size()); got > 0;
         got = ::read(file.get(), chunk.data(), chunk.size())) {
        text.append(chunk.data(), std::size_t(got));
    }
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\0', ' ');
    std::size_t const end = text.find_last_not_of(' ');
    text = end == std::string::npos ? std::string() : text.substr(0, end + 1);
    return text.size() > MAX_ERROR_TEXT ? text.substr(text.size() - MAX_ERROR_TEXT) : text;
}

// Why the core ended, for the master: `cause`, followed by the last lines of the core's errors
// where they can tell why. A core that the server ended for its memory is told with the server's
// reason alone: what the core wrote before has nothing to do with it.
std::string coreFailure(CoreProcess const& core, std::string const& cause, int const work) {
    std::string const detail = core.endedByServer() ? std::string() : errorTail(work);
    return cause + (detail.empty() ? std::string() : ": " + detail);
}

struct Frame {
    int master;
    int localListener;
    // The work folder and its dumps folder, opened.
    int work;
    int dumps;
    std::string extraData;
};

// Relays between the master and the core until the core exits or the master goes. Tells the master
// when the core did not link or failed.
void relay(Frame const& frame, CoreProcess& core, MasterDoor& door) {
    int const master = frame.master;
    Fd const link = linkCore(frame.localListener, core, door);
    std::string hello;
    std::string init;
    if (link.get() < 0) {
        std::string const ended = core.exitDescription();
        std::string const cause = ended.empty() ? "the slave's render did not link to the server within " +
                                                      std::to_string(CORE_LINK_SECONDS) + " s"
                                                : ended;
        tellMaster(master, coreFailure(core, cause, frame.work));
        return;
    }
    if (!waitServing(link.get(), Clock::now() + std::chrono::seconds(CORE_LINK_SECONDS), door) ||
        readMessage(link.get(), hello, 0) != Read::OK || !valueOf(hello, Dr::ROOTNAME_LOCAL, "HandshakeInit", init) ||
        init != "init" ||
        !writeMessage(link.get(),
                      std::string("<TessraDrLocal><HandshakeResponse>ok</HandshakeResponse><DumpFilename>") +
                          DUMPS_NAME + "</DumpFilename>" + frame.extraData + "</TessraDrLocal>")) {
        tellMaster(master, "the slave's render did not complete its handshake with the server");
        return;
    }
    for (bool coreLinked = true;;) {
        door.step(true);
        dropQueued(frame.localListener);
        std::vector<int> watched = {master, frame.localListener};
        if (coreLinked) {
            watched.push_back(link.get());
        }
        waitAny(watched, door, TICK_MS);
        std::string text;
        Read const fromMaster = readMessage(master, text, 0);
        if (fromMaster == Read::BROKEN) {
            return;
        }
        std::string command;
        if (fromMaster == Read::OK && coreLinked && valueOf(text, Dr::ROOTNAME_COMMAND, "Command", command) &&
            command == "EndRender") {
            writeMessage(link.get(), text);
        }
        if (coreLinked) {
            Read const fromCore = readMessage(link.get(), text, 0);
            String message;
            if (fromCore == Read::BROKEN) {
                coreLinked = false;
            } else if (fromCore == Read::OK &&
                       Dr::classifySlaveText(Dr::textFromBytes(text.data(), int(text.size())), message) ==
                           Dr::SlaveText::MESSAGE &&
                       !writeMessage(master, text)) {
                return;
            }
        }
        bool const exited = !core.running();
        if (!forwardDumps(master, frame.dumps)) {
            return;
        }
        if (exited) {
            std::string const failure = core.exitDescription();
            if (!failure.empty()) {
                tellMaster(master, coreFailure(core, failure, frame.work));
            }
            return;
        }
    }
}

// The texts of the master's handshake that the core receives with its own.
std::string extraDataOf(std::string const& hello) {
    std::string extraData;
    for (char const* const name : {"FrameName", "HostVersion", "CameraName"}) {
        std::string value;
        if (valueOf(hello, Dr::ROOTNAME_REMOTE, name, value)) {
            extraData += std::string("<") + name + ">" + escapeXml(value) + "</" + name + ">";
        }
    }
    return extraData;
}

// The launch of the slave core in the work folder, with the settings file and the log of its
// errors made there through the folder's descriptor; the master is told what could not be written.
std::optional<CoreProcess::Launch> coreLaunch(Config const& config, int const master, int const work, Fd& errors) {
    CoreProcess::Launch launch;
    // The core works in the work folder and names its files relative to it, so that no name of the
    // work folder's parent (which may be anything but ASCII) crosses the local link's 8-bit text.
    launch.arguments = {config.standalone, SCENE_NAME, "-silent", "-drSlave", config.localAddress};
    if (config.threads != 0) {
        std::string const settings = "int system.numThreads = " + std::to_string(config.threads) + "\n";
        Fd conf = makeWorkFile(work, CONF_NAME);
        if (conf.get() < 0 || !writeAll(conf.get(), settings.data(), settings.size()) || !closeWritten(conf)) {
            tellMaster(master, workFailure("the settings of the slave's render", errno));
            return std::nullopt;
        }
        launch.arguments.insert(launch.arguments.begin() + 3, {"-c", CONF_NAME});
    }
    errors = makeWorkFile(work, ERRORS_NAME);
    if (errors.get() < 0) {
        tellMaster(master, workFailure("the log of the slave's render", errno));
        return std::nullopt;
    }
    launch.folder = work;
    launch.errors = errors.get();
    launch.residentLimit = config.coreMemoryBytes;
    launch.graceSeconds = CORE_GRACE_SECONDS;
    return launch;
}

// The folder of the core's results in the work folder, made and opened through its descriptor; the
// master is told when it cannot be.
Fd makeDumpsFolder(int const master, int const work) {
    Fd dumps(::mkdirat(work, DUMPS_NAME, 0700) == 0
                 ? ::openat(work, DUMPS_NAME, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                 : -1);
    if (dumps.get() < 0) {
        tellMaster(master, workFailure("the folder of the slave's results", errno));
    }
    return dumps;
}

// One master's frame, from its handshake to the end of its core; its work folder is removed after.
// While the frame waits on its master or its core, every other master is told at once that the
// server is busy. The frame's end (a refused master's last bytes, the core's grace) is bounded
// well inside a waiting master's handshake bounds: a master that comes then waits and is served.
// Every file of the frame is made and read through the work folder's descriptor, never by a path.
void serveMaster(Config const& config, MasterDoor::Arrival const& arrival, int const localListener, MasterDoor& door) {
    int const master = arrival.link.get();
    if (!writeMessage(master, "<TessraDrRemote><HandshakeResponse>ok</HandshakeResponse></TessraDrRemote>")) {
        return;
    }
    // A private work folder for the scene, the dumps and the core's log, which a stop signal
    // removes too; what a killed server left goes as the next one makes its folder.
    std::unique_ptr<Io::OwnedFolder> owned;
    try {
        owned = std::make_unique<Io::OwnedFolder>(FilePath(Unix::fromSystemText(config.workParent.c_str())),
                                                  String(Io::SLAVE_WORK_FOLDER));
    } catch (Exception const& error) {
        tellMaster(master, "the server cannot make a work folder: " + std::string(error.what()));
        return;
    }
    int const work = owned->descriptor();
    Fd const dumps = makeDumpsFolder(master, work);
    Fd errors;
    bool const received = dumps.get() >= 0 && receiveScene(config, master, work, door);
    std::optional<CoreProcess::Launch> const launch =
        received ? coreLaunch(config, master, work, errors) : std::nullopt;
    if (!launch) {
        closeAfterRefusal(master);
    } else {
        dropQueued(localListener);
        CoreProcess core(*launch);
        relay(Frame{master, localListener, work, dumps.get(), extraDataOf(arrival.hello)}, core, door);
        core.end(CORE_GRACE_SECONDS);
    }
    dropQueued(localListener);
}

// Answers a discovery request from an allowed network from this server's own address.
void answerDiscovery(Config const& config, int const listener, int const sender) {
    char buffer[MAX_DATAGRAM_BYTES] = {};
    sockaddr_in from = {};
    socklen_t length = sizeof(from);
    ssize_t const got = ::recvfrom(listener, buffer, sizeof(buffer) - 1, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &length);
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

std::string checkConfig(Config const& config) {
    std::uint32_t local = 0;
    if (!parseAddress(config.localAddress, local) || (local & LOOPBACK_MASK) != LOOPBACK_NETWORK) {
        return "the slave core's link needs an address of 127.0.0.0/8, not " + config.localAddress;
    }
    struct stat status = {};
    if (::stat(config.standalone.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        ::access(config.standalone.c_str(), X_OK) != 0) {
        return "the slave program " + config.standalone + " is no executable file";
    }
    if (::stat(config.workParent.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        ::access(config.workParent.c_str(), W_OK | X_OK) != 0) {
        return "the work folder " + config.workParent + " is no writable folder";
    }
    return std::string();
}

int run(Config const& config) {
    std::uint32_t address = 0;
    std::uint32_t localAddress = 0;
    if (!parseAddress(config.address, address) || !parseAddress(config.localAddress, localAddress)) {
        std::cerr << "ERROR: no IPv4 address: " << config.address << std::endl;
        return 1;
    }
    std::string const problem = checkConfig(config);
    if (!problem.empty()) {
        std::cerr << "ERROR: " << problem << std::endl;
        return 1;
    }
    // What killed servers and their cores left, before the server can be reached.
    Io::removeLeftovers(FilePath(Unix::fromSystemText(config.workParent.c_str())));
    Fd const masters = listenTcp(address, Dr::SLAVE_PORT);
    Fd const local = listenTcp(localAddress, Dr::LOCAL_PORT);
    if (masters.get() < 0 || local.get() < 0) {
        std::cerr << "ERROR: cannot listen on " << config.address << " (TCP " << Dr::SLAVE_PORT << ") and "
                  << config.localAddress << " (TCP " << Dr::LOCAL_PORT << "): " << std::strerror(errno) << std::endl;
        return 1;
    }
    Fd const discovery = bindUdp(config.network.address | ~config.network.mask, Dr::DISCOVERY_PORT);
    Fd const replies = bindUdp(address, 0);
    if (discovery.get() < 0 || replies.get() < 0) {
        std::cerr << "WARNING: no discovery on the network of " << config.address << ": " << std::strerror(errno)
                  << std::endl;
    }
    ignoreBrokenLinks();
    MasterDoor door(config, masters.get());
    std::cout << "TessraDrServer listening on " << config.address << std::endl;
    // A stop signal ends the server (the one handler of the base library): with a frame under way,
    // after its core and its work folder (CoreProcess.h, Io::OwnedFolder).
    for (;;) {
        waitAny(discovery.get() >= 0 ? std::vector<int>{discovery.get()} : std::vector<int>(), door, TICK_MS * 5);
        if (discovery.get() >= 0 && replies.get() >= 0) {
            answerDiscovery(config, discovery.get(), replies.get());
        }
        dropQueued(local.get());
        if (std::optional<MasterDoor::Arrival> const arrival = door.step(false)) {
            serveMaster(config, *arrival, local.get(), door);
        }
    }
}

} // namespace Tessra::DrServer
