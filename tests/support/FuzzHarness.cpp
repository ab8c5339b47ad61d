/*
 * Both entry points pass every input through feed, which runs the reader on a copy and turns an
 * unexpected throw into a recorded test failure. fuzzReader walks the truncations, which need no
 * randomness, then damages copies until a deadline, and stops at the first failure. replayCorpus
 * goes on after a failing file, so one run reports every file that fails.
 */
#include "tests/support/FuzzHarness.h"

#include "base/common/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

namespace Tessra::Testing {

namespace {

double fuzzSeconds() {
    char const* const text = std::getenv("TESSRA_FUZZ_SECONDS");
    if (!text || !*text) {
        return 2.0;
    }
    char* end = nullptr;
    double const seconds = std::strtod(text, &end);
    // The end pointer reaches the terminator only when the whole text is a number, so "5s" and
    // "-1" both give 2.0, while "0" is accepted and leaves only the truncations.
    return *end == 0 && seconds >= 0.0 ? seconds : 2.0;
}

std::uint64_t fuzzSeed() {
    if (char const* const text = std::getenv("TESSRA_FUZZ_SEED"); text && *text) {
        return std::strtoull(text, nullptr, 10);
    }
    return std::random_device()();
}

// Runs the reader on an exact-size copy of the input; returns false (after recording the failure)
// when it threw anything but Tessra::Exception.
bool feed(FuzzInput const input, std::function<void(FuzzInput)> const& reader, std::string const& what) {
    // A truncation arrives as a view into the full input, where a read past its end would still
    // land on valid bytes; the copy ends where the view does.
    std::vector<std::uint8_t> const copy(input.begin(), input.end());
    try {
        reader(FuzzInput(copy.data(), copy.size()));
        return true;
    } catch (Exception const&) {
        return true;
    } catch (std::exception const& error) {
        ADD_FAILURE() << what << ": threw " << typeid(error).name() << ": " << error.what();
    } catch (...) {
        ADD_FAILURE() << what << ": threw something that is not an exception";
    }
    return false;
}

} // namespace

long long fuzzReader(FuzzInput const valid, std::function<void(FuzzInput)> const& reader) {
    long long fed = 0;
    // Holds a reference, so the destructor prints the final count on whichever return is taken.
    struct Report {
        long long const& fed;
        ~Report() { std::cerr << "fuzzing fed " << fed << " inputs\n"; }
    } const report{fed};
    for (std::size_t length = 0; length < valid.size(); ++length) {
        ++fed;
        if (!feed(valid.first(length), reader, "truncation to " + std::to_string(length) + " bytes")) {
            return fed;
        }
    }
    // The remainder by the size below would divide by zero.
    if (valid.empty()) {
        return fed;
    }

    // The seed fixes the sequence of changes but not how many rounds fit in the time, so a replay
    // must run long enough to reach the failing round.
    std::uint64_t const seed = fuzzSeed();
    std::cerr << "fuzzing with TESSRA_FUZZ_SEED=" << seed << "\n";
    std::mt19937_64 random(seed);
    std::vector<std::uint8_t> damaged;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzzSeconds());
    for (long long round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
        // Restarting from the valid input keeps damage from piling up, so the message names every
        // change.
        damaged.assign(valid.begin(), valid.end());
        std::string what = "round " + std::to_string(round) + " (seed " + std::to_string(seed) + "), changed";
        int const changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) {
            std::size_t const at = random() % damaged.size();
            std::uint8_t const before = damaged[at];
            // Flipping bit 1 of 65 gives 67, reported as "65->67". A position can be drawn twice.
            damaged[at] = random() % 2 == 0 ? std::uint8_t(random()) : std::uint8_t(before ^ (1u << random() % 8));
            what += " byte " + std::to_string(at) + " " + std::to_string(before) + "->" + std::to_string(damaged[at]);
        }
        ++fed;
        if (!feed(damaged, reader, what)) {
            return fed;
        }
    }
    return fed;
}

long long replayCorpus(char const* const target, std::function<void(FuzzInput)> const& reader) {
    std::filesystem::path const folder = std::filesystem::path(TESSRA_TESTS_SOURCE_DIR) / "fuzz" / target;
    std::vector<std::filesystem::path> files;
    // Iterating a missing folder would throw; skipping it lets the expectation at the end report
    // it.
    if (std::filesystem::is_directory(folder)) {
        for (std::filesystem::directory_entry const& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    // In the order of their names, so that a failure repeats at the same file.
    std::sort(files.begin(), files.end());
    long long fed = 0;
    for (std::filesystem::path const& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::uint8_t> const bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++fed;
        feed(bytes, reader, "corpus file " + file.string());
    }
    EXPECT_GT(fed, 0) << "the corpus " << folder << " holds no input";
    return fed;
}

} // namespace Tessra::Testing
