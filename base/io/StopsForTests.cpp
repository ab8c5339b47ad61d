/*
 * Lets two environment variables hold the process at a chosen step of writing a file. stopIfAsked
 * relies on isStopAsked, which needs both the step to be listed and the target's file name to
 * match the pattern. Each variable is looked up once per process, so a test must set both before
 * the first check.
 */
#include "base/io/StopsForTests.h"

#include "base/system/SystemText.h"

#include <csignal>
#include <cstdlib>
#include <fnmatch.h>
#include <string>

namespace Tessra::Io::Detail {

namespace {

// The test hook's variables (see StopsForTests.h).
constexpr char const* PATTERN_VARIABLE = "TESSRA_TEST_STOP_AT_TEMPORARY";
constexpr char const* STEPS_VARIABLE = "TESSRA_TEST_STOP_STEPS";
constexpr char const* DEFAULT_STEPS = "temporary";

char const* nameOf(WriteStep const step) {
    switch (step) {
    case WriteStep::STAGING_FOLDER:
        return "staging";
    case WriteStep::TEMPORARY:
        return "temporary";
    case WriteStep::WRITTEN:
        return "written";
    case WriteStep::SYNCED:
        return "synced";
    case WriteStep::FOLDER_MADE:
        return "made";
    }
    return "";
}

bool isListed(WriteStep const step) {
    static char const* const listed = std::getenv(STEPS_VARIABLE);
    // The added commas make the search match whole words: ",temporary,synced," contains ",synced,"
    // but not ",sync,". A space after a comma would prevent a match.
    std::string const steps = "," + std::string(listed != nullptr ? listed : DEFAULT_STEPS) + ",";
    return steps.find("," + std::string(nameOf(step)) + ",") != std::string::npos;
}

} // namespace

bool isStopAsked(WriteStep const step, FilePath const& target) {
    static char const* const pattern = std::getenv(PATTERN_VARIABLE);
    // An unset pattern ends the check before any list or name is built.
    return pattern != nullptr && isListed(step) &&
           ::fnmatch(pattern, Unix::toSystemText(target.fileName()).get(), 0) == 0;
}

void stopIfAsked(WriteStep const step, FilePath const& target) {
    if (isStopAsked(step, target)) {
        ::raise(SIGSTOP);
    }
}

} // namespace Tessra::Io::Detail
