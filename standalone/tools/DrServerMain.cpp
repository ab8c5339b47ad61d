// TessraDrServer: the slave server of distributed rendering on one machine address.
//   TessraDrServer --address 127.0.0.2 [--allow 127.0.0.0/8]... [--network 127.0.0.0/8]
//                  [--local 127.0.0.1] [--threads N] [--standalone path] [--work folder]
//                  [--max-scene-mb N] [--core-memory-mb N]
#include "base/common/Exception.h"
#include "standalone/tools/drServer/DrServer.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

constexpr char const USAGE[] =
    "Usage: TessraDrServer --address <IPv4> [--allow <network/prefix>]... [--network <network/prefix>]\n"
    "                      [--local <loopback IPv4>] [--threads <n>] [--standalone <program>]\n"
    "                      [--work <folder>] [--max-scene-mb <n>] [--core-memory-mb <n>]\n";

// The defaults: the largest scene a master may upload, and the slave core's resident memory as a
// share of the machine's memory (in percent).
constexpr std::uint64_t DEFAULT_MAX_SCENE_MB = 1024;
constexpr std::uint64_t DEFAULT_CORE_MEMORY_PERCENT = 90;
constexpr std::uint64_t MEGABYTE = 1 << 20;

// Returns 0 when the system cannot tell either value, since sysconf then reports -1.
std::uint64_t physicalMemoryBytes() {
    long const pages = ::sysconf(_SC_PHYS_PAGES);
    long const pageSize = ::sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 0;
}

// A count of megabytes from 1 to 2^24.
bool readMegabytes(std::string const& text, std::uint64_t& bytes) {
    // Eight digits are enough for the limit 16777216 and keep std::stoull far from overflow.
    constexpr std::size_t MAX_DIGITS = 8;
    constexpr std::uint64_t MAX_MEGABYTES = std::uint64_t(1) << 24;
    // Digits are checked beforehand because std::stoull would also accept leading spaces and a
    // sign.
    if (text.empty() || text.size() > MAX_DIGITS || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    std::uint64_t const megabytes = std::stoull(text);
    // Written even when the range test below fails, so the caller must not use the value after a
    // false result. The largest accepted count gives 2^24 * 2^20 = 2^44 bytes.
    bytes = megabytes * MEGABYTE;
    return megabytes >= 1 && megabytes <= MAX_MEGABYTES;
}

std::string selfFolder() {
    char self[4096] = {};
    // readlink does not terminate the text, hence the explicit length. A failure returns -1 and
    // leads to an empty folder name.
    ssize_t const length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    return std::filesystem::path(std::string(self, length > 0 ? std::size_t(length) : 0)).parent_path().string();
}

} // namespace

// Works in three steps: defaults that need no argument, then the option and value pairs, then
// defaults derived from the address. Argument errors return 1 before the server is started.
int main(int argc, char** argv) {
    using namespace Tessra::DrServer;
    Config config;
    config.standalone = selfFolder() + "/TessraStandalone";
    char const* const temporary = std::getenv("TMPDIR");
    config.workParent = temporary && *temporary ? temporary : "/tmp";
    config.maxSceneBytes = DEFAULT_MAX_SCENE_MB * MEGABYTE;
    // Dividing first keeps the product from overflowing and loses less than 100 bytes to rounding:
    // 1000 bytes give 10 * 90 = 900.
    config.coreMemoryBytes = physicalMemoryBytes() / 100 * DEFAULT_CORE_MEMORY_PERCENT;
    bool networkGiven = false;
    for (int index = 1; index < argc; ++index) {
        std::string const option = argv[index];
        // Each option takes a value, so a last argument standing alone is an error, even when its
        // name is unknown.
        if (index + 1 >= argc) {
            std::cerr << "ERROR: No value provided for " << option << " argument\n" << USAGE;
            return 1;
        }
        // Consumes the value here; the loop's own increment then moves to the next option.
        std::string const value = argv[++index];
        Network network;
        // Receives the parsed number only to check the text; the configuration keeps the address
        // as a string.
        std::uint32_t address = 0;
        bool valid = true;
        if (option == "--address") {
            config.address = value;
            valid = parseAddress(value, address);
        } else if (option == "--allow") {
            valid = parseNetwork(value, network);
            // The option may be repeated, each use adding a network. An invalid one is added too,
            // but the check below ends the program before it is used.
            config.allowed.push_back(network);
        } else if (option == "--network") {
            valid = parseNetwork(value, config.network);
            networkGiven = true;
        } else if (option == "--local") {
            config.localAddress = value;
            valid = parseAddress(value, address);
        } else if (option == "--max-scene-mb") {
            valid = readMegabytes(value, config.maxSceneBytes);
        } else if (option == "--core-memory-mb") {
            valid = readMegabytes(value, config.coreMemoryBytes);
        } else if (option == "--threads") {
            valid = !value.empty() && value.size() < 4 && value.find_first_not_of("0123456789") == std::string::npos;
            // std::stoi throws on text that is not a number, and this is outside the try block, so
            // it runs only on the one to three digits checked above.
            config.threads = valid ? std::stoi(value) : 0;
        } else if (option == "--standalone") {
            config.standalone = value;
        } else if (option == "--work") {
            config.workParent = value;
        } else {
            std::cerr << "ERROR: Unknown argument " << option << "\n" << USAGE;
            return 1;
        }
        if (!valid) {
            std::cerr << "ERROR: Invalid value provided for " << option << " argument\n" << USAGE;
            return 1;
        }
    }
    if (config.address.empty()) {
        std::cerr << "ERROR: No value provided for --address argument\n" << USAGE;
        return 1;
    }
    if (config.allowed.empty()) {
        parseNetwork("127.0.0.0/8", config.allowed.emplace_back());
    }
    if (config.localAddress.empty()) {
        // The core links over loopback: a server on another address takes its core on 127.0.0.1.
        std::uint32_t address = 0;
        parseAddress(config.address, address);
        config.localAddress = (address >> 24) == 127 ? config.address : std::string("127.0.0.1");
    }
    if (!networkGiven) {
        parseNetwork(config.address + "/8", config.network);
    }
    try {
        return run(config);
    } catch (std::exception const& error) {
        std::cerr << "ERROR: " << error.what() << std::endl;
        return 1;
    }
}
