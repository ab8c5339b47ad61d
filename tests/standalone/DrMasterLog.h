#pragma once

#include "tests/standalone/DrServerProcess.h"

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

// What a master run of TessraStandalone tells of its slaves: the lines of its log, its render
// report and the copies of the results it kept ("-drSaveFolder").
namespace Tessra::Testing {

inline std::string escapedForRegex(std::string const& text) {
    return std::regex_replace(text, std::regex(R"([.])"), R"(\.)");
}

// A slave's counters from the master's line at the end of the frame; nothing without the line.
struct SlaveCounters {
    int dumpsMerged = 0;
    int passes = 0;
};
inline std::optional<SlaveCounters> countersOf(std::string const& log, std::string const& address) {
    std::smatch match;
    std::regex const line("DR slave " + escapedForRegex(address) +
                          R"( at the end of the frame: (\d+) dumps merged, (\d+) passes merged while rendering)");
    if (!std::regex_search(log, match, line)) {
        return std::nullopt;
    }
    return SlaveCounters{std::stoi(match[1]), std::stoi(match[2])};
}

// Statistic 15 as the master logs it after the frame; -1 without the line.
inline long long mergedPasses(std::string const& log) {
    std::smatch match;
    return std::regex_search(log, match, std::regex(R"(DR: (\d+) passes of the render slaves merged)"))
               ? std::stoll(match[1])
               : -1;
}

// Statistic 2 of the render report; -1 without it.
inline long long reportedPasses(std::filesystem::path const& report) {
    std::string const text = readText(report);
    std::smatch match;
    return std::regex_search(text, match, std::regex(R"re(name="passes">(\d+)<)re")) ? std::stoll(match[1]) : -1;
}

// The copies of one slave's results that "-drSaveFolder" kept ("<address>___<time>.exr"). A copy
// being written lies beside its name as "<name>.tessra-<pid>-<n>.tmp" until it is renamed into place, so
// only finished ".exr" files count: a temporary one may be gone by the time it is read.
inline std::vector<std::filesystem::path> savedDumps(std::filesystem::path const& folder, std::string const& address) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::exists(folder)) {
        return files;
    }
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(address + "___", 0) == 0 && entry.path().extension() == ".exr") {
            files.push_back(entry.path());
        }
    }
    return files;
}

} // namespace Tessra::Testing
