#pragma once

#include "tests/support/RenderPriority.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Tessra::Testing {

// The build folder of the programs: the test programs live in its "tests" folder.
inline std::filesystem::path buildFolder() {
    char self[4096] = {};
    ssize_t const length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    return std::filesystem::path(std::string(self, length > 0 ? std::size_t(length) : 0)).parent_path().parent_path();
}

// The bytes of a file, as many as can be read. A file of /proc whose process ends while it is read
// fails the read with ESRCH; that counts as its end, as an ended process has no more to say (a
// stream's buffer would throw it at the caller instead).
inline std::string readText(std::filesystem::path const& path) {
    std::string text;
    int const file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return text;
    }
    char buffer[4096];
    for (;;) {
        ssize_t const count = ::read(file, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        text.append(buffer, std::size_t(count));
    }
    ::close(file);
    return text;
}

// The parent of a process: the second field after its name in /proc/<pid>/stat, where the name
// (in parentheses) may hold any character, so the fields are read after its last ')'; -1 when the
// process is gone.
inline pid_t parentOf(pid_t const pid) {
    std::string const stat = readText("/proc/" + std::to_string(pid) + "/stat");
    std::size_t const nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) {
        return -1;
    }
    std::istringstream fields(stat.substr(nameEnd + 1));
    char state = 0;
    long parent = -1;
    fields >> state >> parent;
    return fields ? pid_t(parent) : -1;
}

// Whether the process descends from this one (a program it ran, a server's core). Another run of
// the suite on the same machine starts programs with the same arguments, in a network of its own
// but among the same processes.
inline bool descendsFromThisProcess(pid_t pid) {
    // Deeper than any chain of programs a test starts.
    constexpr int MAX_DEPTH = 16;
    pid_t const self = ::getpid();
    for (int depth = 0; depth < MAX_DEPTH && pid > 1; ++depth) {
        pid = parentOf(pid);
        if (pid == self) {
            return true;
        }
    }
    return false;
}

// A process of this test's own (descending from it) whose arguments hold these, each followed by
// its zero byte; -1 for none.
inline pid_t processWithArguments(std::vector<std::string> const& wanted) {
    std::string needle;
    for (std::string const& argument : wanted) {
        needle += argument + '\0';
    }
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        std::string const name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        pid_t const pid = pid_t(std::stoi(name));
        if (readText(entry.path() / "cmdline").find(needle) != std::string::npos && descendsFromThisProcess(pid)) {
            return pid;
        }
    }
    return -1;
}

// The process whose arguments hold "-drSlave <address>", the slave core of that server; -1 for none.
inline pid_t slaveCoreOf(std::string const& address) {
    return processWithArguments({"-drSlave", address});
}

// Whether the process has ended: gone, or a zombie that nobody reaped.
inline bool ended(pid_t const pid) {
    std::string const stat = readText("/proc/" + std::to_string(pid) + "/stat");
    std::size_t const close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// The scene of the distributed-rendering runs: two diffuse spheres under a sky, quick to load and
// to render with the plain path tracer, with edges and shades for a comparison of images to catch.
inline char const* const DR_TEST_SCENE =
    "<scene><environment>0.8 0.9 1</environment><camera class='perspective'><origin>0.3 -5 0.7</origin>"
    "<target>0 0 0</target><roll>0 0 1</roll><fov>47.3</fov></camera><geometryGroup><object class='sphere'>"
    "<materialId>0</materialId></object><instance><transform>1 0 0 -0.8 0 1 0 0 0 0 1 0</transform>"
    "<material class='native'><diffuse>0.6 0.4 0.2</diffuse></material></instance><instance><transform>"
    "0.6 0 0 1 0 0.6 0 0.5 0 0 0.6 -0.3</transform><material class='native'><diffuse>0.2 0.5 0.7</diffuse>"
    "</material></instance></geometryGroup></scene>";

// TessraDrServer as a child process, ended with SIGTERM (or killed by the test).
class DrServerProcess {
public:
    struct Options {
        std::string address;
        // The folder under which the server makes its work folders.
        std::string work;
        // The working folder of the server and its slave cores, which write their logs there; the
        // test's own when empty.
        std::string workingFolder;
        // The networks whose masters are served; the server's default when empty.
        std::string allow;
        // The network whose broadcast address the server hears discovery on; its default when empty.
        std::string network;
        int threads = 2;
        // The slave program the server runs; its own choice (TessraStandalone beside it) when empty.
        std::string standalone;
        // Further options ("--max-scene-mb", "1") and "NAME=value" entries of the server's
        // environment, which its slave cores inherit.
        std::vector<std::string> extra;
        std::vector<std::string> environment;
    };

    explicit DrServerProcess(Options const& options) : mAddress(options.address) {
        std::string const program = (buildFolder() / "standalone" / "TessraDrServer").string();
        std::vector<std::string> arguments = {program, "--address", options.address, "--threads",
                                              std::to_string(options.threads), "--work", options.work};
        if (!options.allow.empty()) {
            arguments.insert(arguments.end(), {"--allow", options.allow});
        }
        if (!options.network.empty()) {
            arguments.insert(arguments.end(), {"--network", options.network});
        }
        if (!options.standalone.empty()) {
            arguments.insert(arguments.end(), {"--standalone", options.standalone});
        }
        arguments.insert(arguments.end(), options.extra.begin(), options.extra.end());
        std::vector<std::string> environment = options.environment;
        pid_t const parent = ::getpid();
        mPid = ::fork();
        if (mPid == 0) {
            // A test that dies (a crash, or CTest's kill at its time-out) takes its servers with it:
            // an orphaned server would hold its address's ports against every later run. The signal
            // follows the thread that made the server, so tests make them on their main thread.
            if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) {
                ::_exit(125);
            }
            // The stop signals the tests send have their default actions in the server, whatever
            // the test's are: a test run in the background ignores SIGINT, and the server keeps a
            // stop signal it finds ignored.
            for (int const stop : {SIGINT, SIGTERM, SIGHUP}) {
                ::signal(stop, SIG_DFL);
            }
            for (std::string& entry : environment) {
                ::putenv(entry.data());
            }
            if (!options.workingFolder.empty() && ::chdir(options.workingFolder.c_str()) != 0) {
                ::_exit(126);
            }
            std::vector<char*> argv;
            for (std::string& argument : arguments) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~DrServerProcess() {
        if (!mReaped) {
            ::kill(mPid, SIGTERM);
            int status = 0;
            ::waitpid(mPid, &status, 0);
        }
    }
    DrServerProcess(DrServerProcess const&) = delete;
    DrServerProcess& operator=(DrServerProcess const&) = delete;

    // Waits until the server listens for masters (TCP 19668 on its address); false when it does
    // not within 30 s.
    bool waitUntilListening() const {
        in_addr parsed = {};
        ::inet_pton(AF_INET, mAddress.c_str(), &parsed);
        char local[32] = {};
        // /proc/net/tcp shows the address as the hexadecimal of its 32 bits in memory order.
        std::snprintf(local, sizeof(local), "%08X:%04X", unsigned(parsed.s_addr), unsigned(MASTER_PORT));
        for (int attempt = 0; attempt < 600; ++attempt) {
            std::ifstream table("/proc/net/tcp");
            for (std::string line; std::getline(table, line);) {
                // The fourth field is the state; 0A is listening.
                if (line.find(std::string(local) + " 00000000:0000 0A") != std::string::npos) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool alive() const {
        int status = 0;
        return !mReaped && ::waitpid(mPid, &status, WNOHANG) == 0;
    }
    // SIGKILL: the server ends at once, without ending its slave core.
    void kill() {
        ::kill(mPid, SIGKILL);
        int status = 0;
        ::waitpid(mPid, &status, 0);
        mReaped = true;
    }
    pid_t pid() const noexcept { return mPid; }
    // The signal (SIGTERM unless told), then waits up to 30 s for the server to end; true when it
    // ended by that signal.
    bool terminate(int const signal = SIGTERM) {
        ::kill(mPid, signal);
        for (int attempt = 0; attempt < 600; ++attempt) {
            int status = 0;
            if (::waitpid(mPid, &status, WNOHANG) == mPid) {
                mReaped = true;
                return WIFSIGNALED(status) && WTERMSIG(status) == signal;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    static constexpr int MASTER_PORT = 19668;

    std::string mAddress;
    pid_t mPid = -1;
    bool mReaped = false;
};

} // namespace Tessra::Testing
