/*
 * Runs a Python HTTPS server as a child process and exchanges data with it through files in a
 * temporary folder. The constructor starts the script and reads the port from the child's standard
 * output through a pipe; the destructor ends the child. Replies go out as files that setReply
 * writes, while the counts and request() read the files found in the folder at that moment, so
 * nothing is cached here. decodeForm stands apart and works on a body text alone.
 */
#include "tests/support/HttpsTestServer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Tessra::Testing {

namespace {

// Making two RSA keys on a loaded machine takes a while.
constexpr int START_TIMEOUT_MS = 60000;

// Counts line ends, so a last line not yet ended by a newline is not counted.
int lineCount(std::filesystem::path const& path) {
    std::string const text = readFile(path);
    int lines = 0;
    for (char const c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

int hexValue(char const c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string percentDecoded(std::string const& text) {
    std::string decoded;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '+') {
            // A percent sign without two hex digits after it is kept as it stands: "%41" gives 4 *
            // 16 + 1 = 65, "A", while "%4" stays "%4".
            decoded += ' ';
        } else if (text[k] == '%' && k + 2 < text.size() && hexValue(text[k + 1]) >= 0 && hexValue(text[k + 2]) >= 0) {
            decoded += char(hexValue(text[k + 1]) * 16 + hexValue(text[k + 2]));
            k += 2;
        } else {
            decoded += text[k];
        }
    }
    return decoded;
}

} // namespace

HttpsTestServer::HttpsTestServer(char const* const name, Trust const trust) : mFolder(name) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        mStartError = std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on standard output does not inherit O_CLOEXEC, so it alone survives the exec, and
    // what the script prints arrives in the pipe.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    std::string const script = std::string(TESSRA_TESTS_SOURCE_DIR) + "/support/https_test_server.py";
    std::string const folder = mFolder.path().string();
    std::string const trustWord = trust == Trust::TRUSTED ? "trusted" : "untrusted";
    char const* const arguments[] = {"python3", script.c_str(), folder.c_str(), trustWord.c_str(), nullptr};
    pid_t pid = -1;
    int const spawned = posix_spawnp(&pid, "python3", &actions, nullptr, const_cast<char* const*>(arguments), environ);
    // The parent's write end must go too, or the read below would see no end of file when the
    // child exits early.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        // posix_spawnp returns its error number, so errno is not consulted.
        mStartError = std::string("python3 cannot be started: ") + std::strerror(spawned);
        return;
    }
    // Kept before the port is known, so that the destructor also ends a child that never printed
    // one.
    mPid = pid;
    std::string line;
    pollfd waiting{pipeEnds[0], POLLIN, 0};
    // The port may arrive in pieces, so reading goes on until a newline. The timeout holds for
    // each wait, not for the whole loop.
    while (line.find('\n') == std::string::npos && ::poll(&waiting, 1, START_TIMEOUT_MS) > 0) {
        char buffer[64];
        ssize_t const got = ::read(pipeEnds[0], buffer, sizeof(buffer));
        if (got <= 0) {
            break;
        }
        line.append(buffer, std::size_t(got));
    }
    ::close(pipeEnds[0]);
    mPort = std::atoi(line.c_str());
    // Empty or non-numeric output gives 0 from atoi, which started() reports as false.
    if (mPort <= 0) {
        mStartError = "the test server printed no port (is openssl installed?)";
    }
}

HttpsTestServer::~HttpsTestServer() {
    // Without a child mPid is -1, which kill would take as every process it may signal.
    if (mPid > 0) {
        ::kill(mPid, SIGTERM);
        int status = 0;
        ::waitpid(mPid, &status, 0);
    }
}

std::string HttpsTestServer::host() const {
    return "127.0.0.1:" + std::to_string(mPort);
}

std::string HttpsTestServer::caFile() const {
    return (mFolder.path() / "ca.pem").string();
}

void HttpsTestServer::setReply(std::string const& bytes, int const status) {
    std::ofstream(mFolder.path() / "reply.bin", std::ios::binary | std::ios::trunc) << bytes;
    std::ofstream(mFolder.path() / "status.txt", std::ios::trunc) << status;
}

int HttpsTestServer::connectionCount() const {
    return lineCount(mFolder.path() / "connections.txt");
}

int HttpsTestServer::requestCount() const {
    int count = 0;
    // Numbers are probed from 1 up to the first gap: with request-1.path and request-2.path there,
    // the count is 2.
    while (std::filesystem::exists(mFolder.path() / ("request-" + std::to_string(count + 1) + ".path"))) {
        ++count;
    }
    return count;
}

ReceivedRequest HttpsTestServer::request(int const n) const {
    std::string const stem = "request-" + std::to_string(n);
    ReceivedRequest request;
    request.path = readFile(mFolder.path() / (stem + ".path"));
    request.body = readFile(mFolder.path() / (stem + ".body"));
    std::istringstream headers(readFile(mFolder.path() / (stem + ".headers")));
    for (std::string line; std::getline(headers, line);) {
        // Splits at the first ": " only, so a value may contain another. Of a repeated name the
        // last value stays.
        std::size_t const colon = line.find(": ");
        if (colon != std::string::npos) {
            request.headers[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    return request;
}

std::vector<std::pair<std::string, std::string>> decodeForm(std::string const& body) {
    std::vector<std::pair<std::string, std::string>> fields;
    if (body.empty()) {
        return fields;
    }
    std::istringstream pairs(body);
    for (std::string pair; std::getline(pairs, pair, '&');) {
        std::size_t const equals = pair.find('=');
        // Splitting comes before decoding, so "%26" or "%3D" inside a value does not act as a
        // separator. "a=1&b" gives ("a", "1") and ("b", "").
        fields.emplace_back(percentDecoded(pair.substr(0, equals)),
                            equals == std::string::npos ? std::string() : percentDecoded(pair.substr(equals + 1)));
    }
    return fields;
}

} // namespace Tessra::Testing
