#pragma once

#include "tests/support/TemporaryFolder.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace Tessra::Testing {

// Every entry below the folder by path relative to it: a file's bytes, or what else it is; the
// program's logs ("TessraStandalone_log...") are left out.
inline std::map<std::string, std::string> treeOf(std::filesystem::path const& folder) {
    std::map<std::string, std::string> entries;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string const name = entry.path().lexically_relative(folder).string();
        if (name.rfind("TessraStandalone_log", 0) == 0) {
            continue;
        }
        entries[name] = entry.is_symlink()     ? "<link>"
                        : entry.is_directory() ? "<folder>"
                        : entry.is_fifo()      ? "<pipe>"
                                               : readFile(entry.path());
    }
    return entries;
}

// The temporary files and folders of the program below the folder ("<name>.tessra-<process>-<token>.tmp"),
// by path relative to it, in order.
inline std::vector<std::string> temporariesBelow(std::filesystem::path const& folder) {
    static std::regex const form(R"(.*\.tessra-[0-9]+-[0-9A-Za-z]+\.tmp)");
    std::vector<std::string> found;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (std::regex_match(entry.path().filename().string(), form)) {
            found.push_back(entry.path().lexically_relative(folder).string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace Tessra::Testing
