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
// A name of the form of sem_open's temporary ones ("sem." and six letters or digits, the prefix left
// out here as in the event's name).
constexpr char const* TEMPORARY_FORM = "Tm9Xq2";
// Why a file of zeros is no event.
constexpr char const* PRIVATE_SEMAPHORE =
    "its sharing flag is 0, not 128: a semaphore of one process, whose post wakes no waiter in another";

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
// why, with exit 1, or set the event under `takenFrom` and exit 0. Never a signal. The bytes of
// `kept` (a file the plant made, or none) are the same after the run as before it.
struct Case {
    char const* name;
    std::string plant;
    int exitCode;
    std::string message;
    std::string takenFrom;
    std::string kept;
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
    if (!test.kept.empty()) {
        EXPECT_NE(result.standardOutput.find("unchanged " + test.kept + "\n"), std::string::npos)
            << result.standardOutput;
    }
}

// The script of a case: the plant and a copy of what it keeps, the run, and where the run's event
// was set, the counter's take of it; then whether the kept file still holds what it held.
std::string scriptOf(Case const& test) {
    std::string script = test.plant + (test.plant.empty() ? "" : " || exit 90; ");
    if (!test.kept.empty()) {
        script += "cp " + test.kept + " kept.before || exit 91; ";
    }
    script += "\"$@\"; code=$?; ";
    if (!test.takenFrom.empty()) {
        script += "\"$counter\" " + test.takenFrom + " 1; ";
    }
    if (!test.kept.empty()) {
        script += "cmp -s kept.before " + test.kept + " && echo 'unchanged " + test.kept + "'; ";
    }
    return script + "exit $code";
}

std::string refusal(std::string const& path, std::string const& reason) {
    return "ERROR: Could not create InterprocessEvent \"" + std::string(EVENT) + "\": '" + path + "' is no event (" +
           reason + ")";
}

std::string failure(std::string const& what) {
    return "ERROR: Could not create InterprocessEvent \"" + std::string(EVENT) + "\": " + what;
}

// Two runs at once set the event under the name the interface gives, whether the run or the waiter
// made it first, and both finish; a waiter that opens that name takes both sets, and no other name
// is made.
TEST_F(ParsingDoneEventTest, AWaiterOfTheInterfacesNameSeesTheEventOfEveryRun) {
    for (std::string const& madeFirst : {std::string(), "\"$counter\" " + std::string(EVENT) + " 0 >/dev/null && "}) {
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

// A waiter that makes the event before the run, with sem_open under its own mode and umask, and then
// blocks on it, is woken by the run, unless others may write the file; then the run refuses it and
// says how a waiter should make it. Who may be in the file's group is read from user and group
// databases of the case's own (the run's user is "root" of group 0 there, as in its namespace).
struct WaiterCase {
    char const* name;
    char const* umask;
    char const* mode;
    // The databases' accounts and groups besides root's own, and the members of group 0.
    std::string accounts;
    std::string groups;
    char const* members;
    // The file's mode as the waiter made it, and the run's refusal, or none when the run wakes it.
    char const* made;
    std::string refused;
};

// Whether the event's file counts a waiter blocked in it, as a test condition of the shell.
std::string waiterBlocks() {
    return "\"$(od -An -tu4 -j4 -N4 " + pathOf(EVENT) + " 2>/dev/null | tr -d ' ')\" = 1";
}

// The benchmark run of a script, which leaves its exit in "$code".
constexpr char const* PLAIN_RUN = "\"$@\"; code=$?; ";

// The script of a waiter, `waiter` (the counter waiting for one set of the event), started in the
// background and blocked in the event before the run, `run`, as `beforeRun` and `afterRun` lay out
// around it. A run that fails sets nothing, and its waiter is not kept waiting.

std::string blockedWaiterScript(std::string const& waiter, std::string const& beforeRun,
                                std::string const& afterRun = "", std::string const& run = PLAIN_RUN) {
    return waiter + " & waiter=$!; " +
           // The run starts once the waiter blocks on the event: the file counts it among its waiters.
           "until [ " + waiterBlocks() + " ]; do kill -0 $waiter 2>/dev/null || exit 92; sleep 0.01; done; " +
           beforeRun + run + afterRun + "[ $code = 0 ] || kill $waiter; wait $waiter; exit $code";
}

// The counter waiting for one set under `umask`, making the event with `mode` where none is there.
std::string waiterOf(std::string const& umask, std::string const& mode) {
    return "(umask " + umask + "; exec \"$counter\" " + EVENT + " 1 " + mode + ")";
}

std::string waiterScript(WaiterCase const& test) {
    return "printf 'root:x:0:0:root:/:/bin/sh\\n" + test.accounts + "' > passwd && printf 'root:x:0:" + test.members +
           "\\n" + test.groups + "' > group && mount --bind \"$PWD/passwd\" /etc/passwd && " +
           "mount --bind \"$PWD/group\" /etc/group || exit 90; " +
           blockedWaiterScript(waiterOf(test.umask, test.mode), "echo \"made $(stat -c %a " + pathOf(EVENT) + ")\"; ");
}

TEST_F(ParsingDoneEventTest, AWaiterThatMadeTheEventFirstIsWokenUnlessOthersMayWriteIt) {
    std::string const another = "other:x:1000:1000::/:/bin/sh\\n";
    std::string const anotherInGroupZero = "other:x:1000:0::/:/bin/sh\\n";
    std::string const anothersGroup = "other:x:1000:\\n";
    std::string const refusedFor = "ERROR: Could not create InterprocessEvent \"" + std::string(EVENT) + "\": '" +
                                   pathOf(EVENT) + "' is a file other users may write (mode ";
    std::string const howToMakeIt =
        "); a program that makes the event before a run should remove it and make it again "
        "so that only its owner may write it (mode 0600, or 0644 under umask 022), or leave "
        "it to the run to make";
    WaiterCase const cases[] = {
        {"0644 under umask 022", "022", "0644", another, anothersGroup, "", "644", ""},
        {"0666 under umask 002, the user's own group", "002", "0666", another, anothersGroup, "", "664", ""},
        {"0666 under umask 002, a group that lists another user", "002", "0666", another, anothersGroup, "other", "664",
         refusedFor + "0664: its group 0 holds other users, who may write it" + howToMakeIt},
        {"0666 under umask 002, the own group of another account", "002", "0666", anotherInGroupZero, "", "", "664",
         refusedFor + "0664: its group 0 holds other users, who may write it" + howToMakeIt},
        {"0666 under umask 000", "000", "0666", another, anothersGroup, "", "666",
         refusedFor + "0666: every user may write it" + howToMakeIt},
    };
    for (WaiterCase const& test : cases) {
        SCOPED_TRACE(test.name);
        ProgramResult const result = runScript(waiterScript(test));
        EXPECT_EQ(result.signal, 0);
        EXPECT_NE(result.standardOutput.find("made " + std::string(test.made) + "\n"), std::string::npos)
            << result.standardOutput << result.standardError;
        if (test.refused.empty()) {
            EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
            EXPECT_NE(result.standardOutput.find("taken 1 of " + std::string(EVENT) + "\n"), std::string::npos)
                << result.standardOutput;
        } else {
            EXPECT_EQ(result.exitCode, 1) << result.standardOutput << result.standardError;
            EXPECT_NE(result.standardError.find(test.refused), std::string::npos) << result.standardError;
        }
    }
}

// The script of a case whose waiter blocks in the event before the run: the plant, the waiter, a
// copy of what the case keeps, `run`, and whether the kept file still holds what it held.
std::string blockedWaiterScriptOf(Case const& test, std::string const& run = PLAIN_RUN) {
    std::string const keeping = test.kept.empty() ? "" : "cp " + test.kept + " kept.before || exit 91; ";
    std::string const comparing =
        test.kept.empty() ? "" : "cmp -s kept.before " + test.kept + " && echo 'unchanged " + test.kept + "'; ";
    return test.plant + " || exit 90; " +
           blockedWaiterScript(waiterOf("022", "0600"),
                               "echo \"names $(stat -c %h " + pathOf(EVENT) + ")\"; " + keeping, comparing, run);
}

// A waiter caught inside its own sem_open, which has linked the event's new file under the name but
// not yet removed the file's temporary name, has its event used by a run that meets the file then:
// here the temporary name goes once the run holds the event's file open, and the run waits for it.
// The waiter blocks in the file through the name, as it does once its sem_open returns.
TEST_F(ParsingDoneEventTest, AWaiterCaughtInsideItsSemOpenIsWoken) {
    std::string const temporary = pathOf(TEMPORARY_FORM);
    Case const caught{"the name and sem_open's temporary name of one file",
                      "\"$counter\" " + std::string(TEMPORARY_FORM) + " 0 >/dev/null && ln " + temporary + " " +
                          pathOf(EVENT),
                      0,
                      "Benchmark results written",
                      EVENT,
                      ""};
    std::string const removingOnceOpened = "\"$@\" & run=$!; until ls -l /proc/$run/fd 2>/dev/null | grep -q ' -> " +
                                           pathOf(EVENT) + "$'; do kill -0 $run 2>/dev/null || break; done; rm " +
                                           temporary + "; wait $run; code=$?; ";
    ProgramResult const result = runScript(blockedWaiterScriptOf(caught, removingOnceOpened));
    EXPECT_NE(result.standardOutput.find("names 2\n"), std::string::npos) << result.standardOutput;
    expectOutcome(result, caught);
}

// A file of zeros is a semaphore of one process: a waiter blocked in it before the run would never
// be woken by the run's post. The run refuses it, naming it, and leaves its bytes as they were.
TEST_F(ParsingDoneEventTest, AWaiterBlockedInAFileOfZerosGetsTheRunRefused) {
    std::string const plain = pathOf(EVENT);
    std::string const size = std::to_string(sizeof(sem_t));
    Case const zeros{"a waiter blocked in zeros",
                     "head -c " + size + " /dev/zero > " + plain,
                     1,
                     refusal(plain, size + " bytes that are not an event's: " + PRIVATE_SEMAPHORE),
                     "",
                     plain};
    expectOutcome(runScript(blockedWaiterScriptOf(zeros)), zeros);
}

// The longest the tracer holds the run's first open of the event before the run goes on by itself:
// a bound for a script that fails before it lets the run go, not a measure.
constexpr char const* HELD_OPEN_LIMIT_MICROSECONDS = "120000000";

// Why strace cannot hold a run's open in the private shared-memory folder here, or empty when it can.
std::string whyNoTracedRun() {
    std::vector<std::string> const words = Testing::privateSharedMemoryRun().around(
        "/bin/sh", {"-c", "command -v strace >/dev/null || { echo 'strace is not installed'; exit 1; }; "
                          "strace -D -f -qq -o /dev/null /bin/true 2>&1"});
    ProgramResult const result =
        Testing::runProgram(words.front(), std::vector<std::string>(words.begin() + 1, words.end()), "", {"LC_ALL=C"});
    return result.exitCode == 0 ? "" : "strace cannot trace a run here: " + result.standardOutput;
}

// A waiter that removes the event and makes it anew while the run opens the name: the file the run
// opened has left the name, and the run opens the name again and sets the event standing under it,
// in which the waiter blocks. strace holds the run inside its first open of the name (the open done,
// its return delayed) while the waiter does so, and lets the run go on untraced when it is killed.
TEST_F(ParsingDoneEventTest, AnEventMadeAnewWhileTheRunOpensItIsTheOneSet) {
    if (std::string const why = whyNoTracedRun(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    std::string const plain = pathOf(EVENT);
    std::string const script =
        "\"$counter\" " + std::string(EVENT) + " 0 >/dev/null || exit 90; " + "strace -D -f -qq -o /dev/null -P " +
        plain + " -e trace=openat -e inject=openat:delay_exit=" + HELD_OPEN_LIMIT_MICROSECONDS + " \"$@\" & run=$!; " +
        "until ls -l /proc/$run/fd 2>/dev/null | grep -q ' -> " + plain + "$'; do " +
        "kill -0 $run 2>/dev/null || { wait $run; echo \"the run ended before it opened the event: $?\"; exit 93; }; " +
        "sleep 0.01; done; " + "tracer=$(awk '/^TracerPid:/ {print $2}' /proc/$run/status); " +
        "[ \"${tracer:-0}\" != 0 ] || { kill -KILL $run; exit 95; }; " + "rm " + plain + " || exit 94; " +
        waiterOf("022", "0600") + " & waiter=$!; " + "until [ " + waiterBlocks() +
        " ]; do kill -0 $waiter 2>/dev/null || { kill -KILL $tracer $run; exit 92; }; sleep 0.01; done; " +
        "kill -KILL $tracer; wait $run; code=$?; [ $code = 0 ] || kill $waiter; wait $waiter; exit $code";
    Case const remade{"the event made anew", "", 0, "Benchmark results written", EVENT, ""};
    expectOutcome(runScript(script), remade);
}

// This user's file under the name that is no event is refused, naming it, and nothing is written
// into it. A second name is refused, naming it, unless it is sem_open's temporary name of the file
// in the same folder, which goes at once (a lasting one is in the event's own tests). A name of the
// user's own is not used while the interface's name is free.
TEST_F(ParsingDoneEventTest, ThisUsersFileThatIsNoEventIsRefusedNamingIt) {
    std::string const plain = pathOf(EVENT);
    std::string const size = std::to_string(sizeof(sem_t));
    std::string const notes = "/dev/shm/notes";
    std::string const otherEvent = pathOf("elsewhere");
    Case const cases[] = {
        {"an empty file", ": > " + plain, 1, refusal(plain, "an empty file"), "", ""},
        {"a short file", "printf 12345 > " + plain, 1,
         refusal(plain, "a file of 5 bytes, shorter than an event's " + size), "", plain},
        {"100 bytes of text", "yes 'some text' | head -c 100 > " + plain, 1,
         refusal(plain, "a file of 100 bytes, longer than an event's " + size), "", plain},
        {"4,096 bytes", "head -c 4096 /dev/zero > " + plain, 1,
         refusal(plain, "a file of 4096 bytes, longer than an event's " + size), "", plain},
        {"random bytes of an event's size", "head -c " + size + " /dev/urandom > " + plain, 1,
         "'" + plain + "' is no event (" + size + " bytes that are not an event's: ", "", plain},
        {"0xFF bytes of an event's size", "head -c " + size + " /dev/zero | tr '\\000' '\\377' > " + plain, 1,
         refusal(plain, size + " bytes that are not an event's: its sharing flag is 4294967295, not 128"), "", plain},
        {"a hard link to a text file",
         "printf 'some text, as long as an event or longer\\n' > " + notes + " && ln " + notes + " " + plain, 1,
         refusal(plain, "a file of 2 names, also '" + notes + "'"), "", notes},
        {"a hard link to an event", "\"$counter\" elsewhere 0 >/dev/null && ln " + otherEvent + " " + plain, 1,
         refusal(plain, "a file of 2 names, also '" + otherEvent + "'"), "", otherEvent},
        {"sem_open's temporary name and a hard link to a text file",
         "\"$counter\" " + std::string(TEMPORARY_FORM) + " 0 >/dev/null && ln " + pathOf(TEMPORARY_FORM) + " " + plain +
             " && ln " + plain + " " + notes,
         1, refusal(plain, "a file of 3 names, also '" + notes + "', '" + pathOf(TEMPORARY_FORM) + "'"), "", plain},
        {"a name one character longer than sem_open's temporary ones",
         "\"$counter\" " + std::string(TEMPORARY_FORM) + "a 0 >/dev/null && ln " + pathOf(TEMPORARY_FORM) + "a " +
             plain,
         1, refusal(plain, "a file of 2 names, also '" + pathOf(TEMPORARY_FORM) + "a'"), "", plain},
        {"a name of sem_open's temporary form in another folder",
         "\"$counter\" " + std::string(TEMPORARY_FORM) + " 0 >/dev/null && mkdir /dev/shm/held && mv " +
             pathOf(TEMPORARY_FORM) + " /dev/shm/held/ && ln /dev/shm/held/sem." + TEMPORARY_FORM + " " + plain,
         1, refusal(plain, "a file of 2 names"), "", plain},
        {"a folder", "mkdir " + plain, 1, refusal(plain, "a folder"), "", ""},
        {"a link to an event", "\"$counter\" elsewhere 0 >/dev/null && ln -s sem.elsewhere " + plain, 1,
         refusal(plain, "a symbolic link"), "", ""},
        {"zeros of an event's size", "head -c " + size + " /dev/zero > " + plain, 1,
         refusal(plain, size + " bytes that are not an event's: " + PRIVATE_SEMAPHORE), "", plain},
        {"an empty file under the user's own name only", ": > " + pathOf(OWN_EVENT), 0, "Benchmark results written",
         EVENT, ""},
    };
    for (Case const& test : cases) {
        expectOutcome(runScript(scriptOf(test)), test);
    }
}

// Whether the programs are built with a sanitizer, whose run reads /proc itself: without /proc it
// misreads its own stack and reports faults that are none.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// A run that cannot make the event names what failed: the shared-memory folder, or /proc, through
// which the event's new file is linked under its name.
TEST_F(ParsingDoneEventTest, AFailureToMakeTheEventNamesWhatFailed) {
    std::vector<Case> cases = {
        {"a read-only shared-memory folder", "mount -o remount,bind,ro /dev/shm", 1,
         failure("could not make the event's file without a name in '/dev/shm': Read-only file system"), "", ""},
    };
    if (!SANITIZED) {
        cases.push_back(
            {"no /proc", "mount -t tmpfs tmpfs /proc", 1,
             failure("could not link the event's new file under '" + pathOf(EVENT) + "' through '/proc/self/fd/"), "",
             ""});
    }
    for (Case const& test : cases) {
        expectOutcome(runScript(scriptOf(test)), test);
    }
    if (SANITIZED) {
        GTEST_SKIP() << "a run without /proc is not tried: a sanitized program needs /proc itself";
    }
}

// How a case places a file or a folder of another user under a path: the administrator gives it to
// another user; an ordinary user, root of a user namespace of its own here, binds one of the
// administrator's onto it, which that namespace shows as an unmapped user's.
std::string anotherUsers(char const* const make, std::string const& path, char const* const ofTheAdministrator) {
    return std::string(make) + " " + path +
           (::geteuid() == 0 ? " && chown -h " + std::string(ANOTHER_USER) + " " + path
                             : " && mount --rbind " + std::string(ofTheAdministrator) + " " + path);
}

std::string anotherUsersFile(std::string const& path) {
    return anotherUsers(":>", path, "/etc/passwd");
}

std::string anotherUsersFolder(std::string const& path) {
    return anotherUsers("mkdir", path, "/usr");
}

// What the log says when the run sets the event under its own name.
std::string fallingBack() {
    return "The event \"" + std::string(EVENT) + "\" is another user's: this run sets \"" + OWN_EVENT + "\" instead";
}

// Another user's anything under the interface's name gives this user's run an event under its own
// name, which the log names; whatever lies under that name is used or refused as under the
// interface's. An ordinary user's run meets the administrator's files, which it may not open.
TEST_F(ParsingDoneEventTest, AnotherUsersNameGivesTheRunAnEventOfItsOwnName) {
    std::string const plain = pathOf(EVENT);
    std::string const own = pathOf(OWN_EVENT);
    std::string const ownRefused =
        "ERROR: Could not create InterprocessEvent \"" + std::string(EVENT) + "\": '" + own + "' is ";
    std::vector<Case> cases = {
        {"a file", anotherUsersFile(plain), 0, fallingBack(), OWN_EVENT, ""},
        {"a folder", anotherUsersFolder(plain), 0, fallingBack(), OWN_EVENT, ""},
        {"and an empty file under the own name", anotherUsersFile(plain) + " && : > " + own, 1,
         ownRefused + "no event (an empty file)", "", ""},
        {"and a short file under the own name", anotherUsersFile(plain) + " && printf 12345 > " + own, 1,
         ownRefused + "no event (a file of 5 bytes", "", ""},
        {"and a folder under the own name", anotherUsersFile(plain) + " && mkdir " + own, 1,
         ownRefused + "no event (a folder)", "", ""},
        {"and another user's file under the own name", anotherUsersFile(plain) + " && " + anotherUsersFile(own), 1,
         ownRefused + "another user's, as is '" + plain + "'", "", ""},
    };
    // A link cannot be bound onto: only the administrator can place another user's link.
    if (::geteuid() == 0) {
        cases.push_back({"a link", "ln -s /nowhere " + plain + " && chown -h " + ANOTHER_USER + " " + plain, 0,
                         fallingBack(), OWN_EVENT, ""});
    }
    for (Case const& test : cases) {
        expectOutcome(runScript(scriptOf(test)), test);
    }
}

// Another user's event, which a run without the administrator's override may not open at all, gives
// the run its own name too. Only the administrator can make another user's event.
TEST_F(ParsingDoneEventTest, AnotherUsersEventThatTheRunMayNotOpenGivesItsOwnName) {
    Testing::RunPrefix const& bound = Testing::permissionBoundRun();
    if (::geteuid() != 0 || !bound.available()) {
        GTEST_SKIP() << (::geteuid() != 0 ? "only the administrator can make another user's event" : bound.unavailable);
    }
    std::string const plain = pathOf(EVENT);
    Case const unopenable{"another user's event",
                          "\"$counter\" " + std::string(EVENT) + " 0 >/dev/null && chown " + ANOTHER_USER + " " + plain,
                          0,
                          fallingBack(),
                          OWN_EVENT,
                          ""};
    expectOutcome(runScript(scriptOf(unopenable), bound.command), unopenable);
}

} // namespace
} // namespace Tessra
