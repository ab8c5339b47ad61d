#include "base/io/StopCleanup.h"
#include "base/io/FileWriter.h"
#include "base/io/OwnedFolder.h"
#include "base/io/StagedFiles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FolderTree.h"
#include "tests/support/OutputFiles.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Tessra {
namespace {

namespace fs = std::filesystem;
using Testing::treeOf;
using Testing::writeFile;

// Files the child's hook reads and writes, named before any signal: a stop handler allocates nothing.
char gStagedTemporary[4096];
char gHookedMarker[4096];
volatile std::sig_atomic_t gHostSignal = 0;

// The hook of the child: leaves a mark when it runs while the set's temporary file is still there.
void markIfStaged(void*) {
    if (::access(gStagedTemporary, F_OK) == 0) {
        ::close(::open(gHookedMarker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    }
}

void onHostSignal(int const signal) {
    gHostSignal = signal;
}

// How long the hook of a stop begun on another thread gives the main thread to commit: ample for a
// commit that is not kept from renaming.
constexpr long BEGUN_STOP_PAUSE_NS = 200'000'000;
volatile std::sig_atomic_t gStopBegun = 0;

// The hook of a stop that another thread has begun: lets the main thread go on to its commit, and
// waits before the stop removes anything.
void letTheCommitGo(void*) {
    gStopBegun = 1;
    timespec const pause = {0, BEGUN_STOP_PAUSE_NS};
    ::nanosleep(&pause, nullptr);
}

// The child's part of the next test. In TESSRA_STOP_FOLDER it registers, in this order, a private
// folder with a file in it, a set of files (a folder it makes, "made/inner/b.txt" and "a.txt"
// staged) and a hook; then it raises TESSRA_STOP_SIGNAL, which TESSRA_STOP_MODE says it handles as
// by default ("default"), ignores ("ignored") or handles itself ("host"); "none" raises nothing.
// "begun" raises it on another thread and commits once that thread's stop has begun. A run that
// goes on commits the set.
TEST(StopCleanupTest, DISABLED_SignalledRun) {
    fs::path const folder(std::getenv("TESSRA_STOP_FOLDER"));
    int const signal = std::atoi(std::getenv("TESSRA_STOP_SIGNAL"));
    std::string const mode = std::getenv("TESSRA_STOP_MODE");
    if (mode == "ignored") {
        std::signal(signal, SIG_IGN);
    } else if (mode == "host") {
        std::signal(signal, onHostSignal);
    }
    auto const path = [&folder](char const* name) { return FilePath(String::fromUtf8((folder / name).c_str())); };
    {
        Io::OwnedFolder const owned(path(""), String("tessra-test"));
        writeFile(fs::path(owned.path().platformStr().cStr()) / "scene.pack", "pack");
        Io::StagedFiles files;
        Io::HeldFolder made;
        ASSERT_TRUE(files.makeFolders(path("made/inner"), FilePath(), made));
        files.write(path("made/inner/b.txt"), [](Io::OutputFile file) { Testing::writeText(std::move(file), "new"); });
        Io::OutputFile staged = files.stage(path("a.txt"));
        std::snprintf(gStagedTemporary, sizeof(gStagedTemporary), "%s", Testing::pathOf(staged).c_str());
        Testing::writeText(std::move(staged), "new");
        std::snprintf(gHookedMarker, sizeof(gHookedMarker), "%s", (folder / "hooked").c_str());
        Io::StopHook const hook(markIfStaged, nullptr);
        std::optional<Io::StopHook> commitGoes;
        if (mode == "begun") {
            commitGoes.emplace(letTheCommitGo, nullptr);
            std::thread([signal] { std::raise(signal); }).detach();
            while (gStopBegun == 0) {
                std::this_thread::yield();
            }
        } else if (mode != "none") {
            std::raise(signal);
        }
        files.commit();
    }
    EXPECT_EQ(gHostSignal, mode == "host" ? signal : 0);
    // Once nothing is registered, the signal's action is as the program left it.
    struct sigaction current = {};
    ::sigaction(signal, nullptr, &current);
    EXPECT_EQ(current.sa_handler, mode == "ignored" ? SIG_IGN : mode == "host" ? onHostSignal : SIG_DFL);
}

// SIGINT, SIGTERM and SIGHUP, each with the default action, call the hooks while the entries are
// there, then remove every registered file and folder, the folders a set made included, and end
// the process by the same signal. A set's commit after another thread's stop has begun renames
// nothing. A signal that the program ignores or handles itself is left to it: the run goes on and
// commits.
TEST(StopCleanupTest, AStopSignalRemovesEveryRegisteredEntry) {
    std::map<std::string, std::string> const stopped = {{"a.txt", "previous"}, {"hooked", ""}};
    std::map<std::string, std::string> const committed = {
        {"a.txt", "new"}, {"made", "<folder>"}, {"made/inner", "<folder>"}, {"made/inner/b.txt", "new"}};
    struct Case {
        int signal;
        char const* mode;
        bool ended;
    };
    std::vector<Case> cases;
    for (int const signal : {SIGINT, SIGTERM, SIGHUP}) {
        cases.push_back({signal, "default", true});
        cases.push_back({signal, "ignored", false});
    }
    cases.push_back({SIGTERM, "begun", true});
    cases.push_back({SIGTERM, "host", false});
    cases.push_back({SIGTERM, "none", false});
    for (Case const& test : cases) {
        SCOPED_TRACE(std::string(test.mode) + ", signal " + std::to_string(test.signal));
        Testing::TemporaryFolder const folder("tessra-stop-cleanup");
        writeFile(folder.path() / "a.txt", "previous");
        Testing::ChildResult const child =
            Testing::runTestsInChild("StopCleanupTest.DISABLED_SignalledRun", {},
                                     {{"TESSRA_STOP_FOLDER", folder.path().string()},
                                      {"TESSRA_STOP_SIGNAL", std::to_string(test.signal)},
                                      {"TESSRA_STOP_MODE", test.mode}});
        // A crash in the handler ends the child by another signal.
        EXPECT_EQ(child.signal, test.ended ? test.signal : 0) << child.standardError;
        EXPECT_EQ(child.exitCode, test.ended ? -1 : 0) << child.standardError;
        EXPECT_EQ(treeOf(folder.path()), test.ended ? stopped : committed);
    }
}

} // namespace
} // namespace Tessra
