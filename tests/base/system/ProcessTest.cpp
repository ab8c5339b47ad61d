/*
 * Starts small shell scripts as child processes and checks what terminate() gives back for them.
 * The scripts end by themselves, so the expected numbers hold only because terminate() waits for
 * that end and reports it: an exit status as it is, a fatal signal as its negated number. An
 * object that has no child to wait for gives -1 instead.
 */
#include "base/system/Process.h"

#include <gtest/gtest.h>

#include <utility>

namespace Tessra {
namespace {

Process shell(char const* script) {
    Array<String> arguments;
    arguments.resize(2);
    arguments[0] = String("-c");
    arguments[1] = String(script);
    return Process(FilePath(String("/bin/sh")), arguments);
}

TEST(ProcessTest, TerminateGivesExitStatusOrNegativeSignal) {
    struct Case {
        char const* script;
        int expected;
    };
    // The shell replaces $$ with its own process id, so the last two scripts kill themselves:
    // signal 9 is expected as -9.
    Case const cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -9 $$", -9}, {"kill -15 $$", -15}};
    for (Case const& c : cases) {
        Process process = shell(c.script);
        EXPECT_EQ(process.terminate(), c.expected) << c.script;
    }
}

TEST(ProcessTest, EndedChildCountsAsRunningUntilWaitedFor) {
    Process process = shell("exit 5");
    // The child ends almost at once, but stays a zombie that the probe still reaches.
    EXPECT_TRUE(process.running());
    EXPECT_EQ(process.terminate(), 5);
}

TEST(ProcessTest, MovedFromAndMissingProgramsHaveNoUsefulStatus) {
    Process first = shell("exit 7");
    Process second = std::move(first);
    EXPECT_FALSE(first.running());
    EXPECT_EQ(first.terminate(), -1);
    EXPECT_EQ(second.terminate(), 7);

    Process missing(FilePath(String("/nonexistent/tessra-program")), Array<String>());
    // A program that does not exist shows up only here, as 127, the status a shell gives for a
    // command not found.
    EXPECT_EQ(missing.terminate(), 127);
}

TEST(ProcessTest, PathLookupFindsProgramsWithoutSeparator) {
    Array<String> arguments;
    arguments.resize(1);
    arguments[0] = String("--version");
    Process process(FilePath(String("true")), arguments);
    EXPECT_EQ(process.terminate(), 0);
}

} // namespace
} // namespace Tessra
