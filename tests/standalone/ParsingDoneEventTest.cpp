#include "tests/support/ProgramRun.h"
#include "tests/support/RestrictedRuns.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <semaphore.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using Testing::ProgramResult;

constexpr char const* EVENT = "TessraStandaloneParsingDone";
// Inside a mount namespace of its own an ordinary user is root of a user namespace: the run's own
// name of the event carries the number 0 either way.
constexpr char const* OWN_EVENT = "TessraStandaloneParsingDone.0";
constexpr char const* ANOTHER_USER = "65534";

std::string pathOf(std::string const& name) {
    return "/dev/shm/sem." + name;
}

// Benchmark-mode runs of a small scene, which set the parsing-done event once the scene is read, each
// with a shared-memory folder of its own (skipped where the machine allows none). A script prepares
// the folder as the case has it and runs the program; the event counter (a program that opens the
// event with sem_open, as a waiter outside the renderer does) then takes the sets it finds.
class ParsingDoneEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Testing::privateSharedMemoryRun().available()) {
            GTEST_SKIP() << Testing::privateSharedMemoryRun().unavailable;
        }
        std::ofstream(mFolder.path() / "sphere.scn")
            << "<scene><environment>1 1 1</environment><camera class='perspective'><origin>0 -5 0</origin>"
               "<target>0 0 0</target><roll>0 0 1</roll></camera><geometryGroup><object class='sphere'>"
               "<materialId>0</materialId></object><instance><transform>1 0 0 0 0 1 0 0 0 0 1 0</transform>"
               "<material class='native'/></instance></geometryGroup></scene>";
        std::ofstream(mFolder.path() / "small.conf")
            << "int image.width = 24\nint image.height = 16\nint progressive.passLimit = 1\n"
               "int shading.primarySolver = 0\n";
    }

    // Runs `script` in the private folder: "$counter" is the event counter, "$@" the benchmark run,
    // preceded by `prefix`. The script's exit is the run's unless it says otherwise.
    ProgramResult runScript(std::string const& script, std::vector<std::string> const& prefix = {}) const {
        std::vector<std::string> arguments = {"-c", "counter=$1; shift; " + script, "sh", TESSRA_EVENT_COUNTER_PROGRAM};
        arguments.insert(arguments.end(), prefix.begin(), prefix.end());
        arguments.insert(arguments.end(),
                         {TESSRA_STANDALONE_PROGRAM, "sphere.scn", "-bench", "-silent", "-c", "small.conf"});
        std::vector<std::string> const words = Testing::privateSharedMemoryRun().around("/bin/sh", arguments);
        return Testing::runProgram(words.front(), std::vector<std::string>(words.begin() + 1, words.end()),
                                   mFolder.path().string(), {"DISPLAY=", "LC_ALL=C"});
    }

    Testing::TemporaryFolder const mFolder{"tessra-parsing-done"};
};

// What lies under a name before a run, and what the run must do about it: refuse it, naming it and
// why, with exit 1, or set the event under `takenFrom` and exit 0. Never a signal.
struct Case {
    char const* name;
    std::string plant;
    int exitCode;
    std::string message;
    std::string takenFrom;
};

void expectOutcome(ProgramResult const& result, Case const& test) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, test.exitCode) << result.standardOutput << result.standardError;
    std::string const console = result.standardOutput + result.standardError;
    EXPECT_NE(console.find(test.message), std::string::npos) << console;
    if (!test.takenFrom.empty()) {
        EXPECT_NE(result.standardOutput.find("taken 1 of " + test.takenFrom + "\n"), std::string::npos)
            << result.standardOutput;
    }
}

// The script of a case: the plant, the run, and where the run's event was set, the counter's take
// of it.
std::string scriptOf(Case const& test) {
    std::string script = test.plant + (test.plant.empty() ? "" : " || exit 90; ") + "\"$@\"; code=$?; ";
    if (!test.takenFrom.empty()) {
        script += "\"$counter\" " + test.takenFrom + " 1; ";
    }
    return script + "exit $code";
}

std::string refusal(std::string const& path, std::string const& reason) {
    return "ERROR: Could not create InterprocessEvent \"" + std::string(EVENT) + "\": '" + path + "' is no event (" +
           reason + ")";
}

// Two runs at once set the event under the name the interface gives, whether the run or the waiter
// made it first, and both finish; a waiter that opens that name takes both sets, and no other name
// is made.
TEST_F(ParsingDoneEventTest, AWaiterOfTheInterfacesNameSeesTheEventOfEveryRun) {
    for (std::string const madeFirst : {std::string(), "\"$counter\" " + std::string(EVENT) + " 0 >/dev/null && "}) {
        SCOPED_TRACE(madeFirst.empty() ? "made by the runs" : "made by the waiter");
        ProgramResult const result = runScript(madeFirst +
                                               "\"$@\" >/dev/null 2>&1 & first=$!; "
                                               "\"$@\" >/dev/null 2>&1 & second=$!; "
                                               "wait $first; a=$?; wait $second; b=$?; "
                                               "echo \"runs $a $b\"; ls /dev/shm; "
                                               "\"$counter\" " +
                                               std::string(EVENT) + " 2");
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_EQ(result.standardOutput, "runs 0 0\nsem." + std::string(EVENT) + "\ntaken 2 of " + EVENT + "\n");
    }
}

// This user's file under the name that is no event is refused, naming it; a name of the user's own is
// not used while the interface's name is free.
TEST_F(ParsingDoneEventTest, ThisUsersFileThatIsNoEventIsRefusedNamingIt) {
    std::string const plain = pathOf(EVENT);
    std::string const makeEvent = "\"$counter\" " + std::string(EVENT) + " 0 >/dev/null";
    Case const cases[] = {
        {"an empty file", ": > " + plain, 1, refusal(plain, "an empty file"), ""},
        {"a short file", "printf 12345 > " + plain, 1,
         refusal(plain, "a file of 5 bytes, shorter than an event's " + std::to_string(sizeof(sem_t))), ""},
        {"a folder", "mkdir " + plain, 1, refusal(plain, "a folder"), ""},
        {"a link to an event", "\"$counter\" elsewhere 0 >/dev/null && ln -s sem.elsewhere " + plain, 1,
         refusal(plain, "a symbolic link"), ""},
        {"an event other users may write", makeEvent + " && chmod 666 " + plain, 1,
         refusal(plain, "a file other users may write"), ""},
        {"an empty file under the user's own name only", ": > " + pathOf(OWN_EVENT), 0, "Benchmark results written",
         EVENT},
    };
    for (Case const& test : cases) {
        expectOutcome(runScript(scriptOf(test)), test);
    }
}

// Another user's anything under the interface's name gives this user's run an event under its own
// name, which the log names; whatever lies under that name is used or refused as under the
// interface's. Only the administrator can place another user's file.
TEST_F(ParsingDoneEventTest, AnotherUsersNameGivesTheRunAnEventOfItsOwnName) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the administrator can place a file of another user";
    }
    std::string const plain = pathOf(EVENT);
    std::string const own = pathOf(OWN_EVENT);
    std::string const theirs = " && chown -h " + std::string(ANOTHER_USER) + " " + plain;
    std::string const fallBack =
        "The event \"" + std::string(EVENT) + "\" is another user's: this run sets \"" + OWN_EVENT + "\" instead";
    std::string const ownRefused =
        "ERROR: Could not create InterprocessEvent \"" + std::string(EVENT) + "\": '" + own + "' is ";
    Case const cases[] = {
        {"an empty file", ": > " + plain + theirs, 0, fallBack, OWN_EVENT},
        {"a folder", "mkdir " + plain + theirs, 0, fallBack, OWN_EVENT},
        {"a link", "ln -s /nowhere " + plain + theirs, 0, fallBack, OWN_EVENT},
        {"and an empty file under the own name", ": > " + plain + theirs + " && : > " + own, 1,
         ownRefused + "no event (an empty file)", ""},
        {"and a short file under the own name", ": > " + plain + theirs + " && printf 12345 > " + own, 1,
         ownRefused + "no event (a file of 5 bytes", ""},
        {"and a folder under the own name", ": > " + plain + theirs + " && mkdir " + own, 1,
         ownRefused + "no event (a folder)", ""},
        {"and another user's file under the own name",
         ": > " + plain + theirs + " && : > " + own + " && chown " + ANOTHER_USER + " " + own, 1,
         ownRefused + "another user's", ""},
    };
    for (Case const& test : cases) {
        expectOutcome(runScript(scriptOf(test)), test);
    }

    // Another user's event, which a run without the administrator's override may not open at all.
    Testing::RunPrefix const& bound = Testing::permissionBoundRun();
    if (!bound.available()) {
        GTEST_SKIP() << bound.unavailable;
    }
    Case const unopenable{"another user's event", "\"$counter\" " + std::string(EVENT) + " 0 >/dev/null" + theirs, 0,
                          fallBack, OWN_EVENT};
    expectOutcome(runScript(scriptOf(unopenable), bound.command), unopenable);
}

} // namespace
} // namespace Tessra
