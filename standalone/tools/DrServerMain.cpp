// TessraDrServer: the slave server of distributed rendering on one machine address.
//   TessraDrServer --address 127.0.0.2 [--allow 127.0.0.0/8]... [--network 127.0.0.0/8]
//                  [--threads N] [--standalone path] [--work folder]
#include "base/common/Exception.h"
#include "standalone/tools/drServer/DrServer.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

constexpr char const USAGE[] =
    "Usage: TessraDrServer --address <IPv4> [--allow <network/prefix>]... [--network <network/prefix>]\n"
    "                      [--threads <n>] [--standalone <program>] [--work <folder>]\n";

std::string selfFolder() {
    char self[4096] = {};
    ssize_t const length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    return std::filesystem::path(std::string(self, length > 0 ? std::size_t(length) : 0)).parent_path().string();
}

} // namespace

int main(int argc, char** argv) {
    using namespace Tessra::DrServer;
    Config config;
    config.standalone = selfFolder() + "/TessraStandalone";
    char const* const temporary = std::getenv("TMPDIR");
    config.workParent = temporary && *temporary ? temporary : "/tmp";
    bool networkGiven = false;
    for (int index = 1; index < argc; ++index) {
        std::string const option = argv[index];
        if (index + 1 >= argc) {
            std::cerr << "ERROR: No value provided for " << option << " argument\n" << USAGE;
            return 1;
        }
        std::string const value = argv[++index];
        Network network;
        std::uint32_t address = 0;
        bool valid = true;
        if (option == "--address") {
            config.address = value;
            valid = parseAddress(value, address);
        } else if (option == "--allow") {
            valid = parseNetwork(value, network);
            config.allowed.push_back(network);
        } else if (option == "--network") {
            valid = parseNetwork(value, config.network);
            networkGiven = true;
        } else if (option == "--threads") {
            valid = !value.empty() && value.size() < 4 && value.find_first_not_of("0123456789") == std::string::npos;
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
