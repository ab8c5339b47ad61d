/*
 * Drives the standalone logger with phase changes, messages and progress, and compares what it
 * leaves on a console stream and in a log file with the expected text. A test fills the stats
 * object, builds a logger over it, a temporary folder and a string stream, calls the logger and
 * reads both texts back. Loggers compete for the folder's log file even within one process, so a
 * test that wants the same file twice must destroy the first logger before it builds the second.
 * The last tests keep several loggers alive at once and call one logger from many threads.
 */
#include "standalone/StandaloneLogger.h"

#include "tests/base/system/ScopedEnvironment.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TextLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace Tessra {
namespace {

// Phase times as the test sets them; the current phase as the logger leaves it.
class PhaseStats : public IStats {
public:
    RenderPhase getRenderPhase() const override { return mPhase; }
    void setRenderPhase(RenderPhase const phase) override { mPhase = phase; }
    // A phase without an entry took 0, so a test fills in only the times it expects to see
    // reported.
    std::int64_t getRenderPhaseTime(RenderPhase const phase) const override {
        auto const found = times.find(phase);
        return found != times.end() ? found->second : 0;
    }
    // The queries from here on return fixed zeros or empty results, so only the phase and its
    // times can vary between tests.
    std::int64_t getTotalRenderTime() const override { return 0; }
    std::uint64_t getStatistic(Statistic) const override { return 0; }
    void reset() override {}
    std::int64_t getRemainingTime() const override { return 0; }
    FbExrStats exportExrStats() override { return {}; }
    void accumulateExrStats(FbExrStats const&) override {}

    // In milliseconds: 2500 must come out as 2.5 seconds and 1 as 0.001 seconds.
    std::map<RenderPhase, std::int64_t> times;

private:
    // The first phase change of a test therefore ends NONE, which brings no message.
    RenderPhase mPhase = RenderPhase::NONE;
};

using Testing::linesOf;

// The line that starts each run's part of the log, on the console and in the file.
std::string const START = "====RENDER STARTED====\n";

// GoogleTest builds a new fixture for each test, so no text carries over. Loggers are locals of
// the test bodies and die before these members, whose stats and console they work on.
class StandaloneLoggerTest : public ::testing::Test {
protected:
    FilePath folder() const { return FilePath(String::fromUtf8(mFolder.path().c_str())); }
    // Reads the file anew at each call, so it also shows what a logger that is still alive has
    // already written.
    std::string logText() const { return Testing::readFile(mFolder.file("TessraStandalone_log.txt")); }

    Testing::TemporaryFolder mFolder;
    PhaseStats mStats;
    std::ostringstream mConsole;
};

TEST_F(StandaloneLoggerTest, PhaseChangesTellHowLongTheEndingPhaseTook) {
    mStats.times[RenderPhase::RENDERING] = 2500;
    mStats.times[RenderPhase::PRIMARY_GI] = 1;
    StandaloneLogger logger(&mStats, folder(), mConsole);

    logger.setRenderPhase(RenderPhase::PRIMARY_GI);
    EXPECT_EQ(mConsole.str(), START) << "the end of phase 0 is not reported";
    logger.setRenderPhase(RenderPhase::RENDERING);
    // Ends RENDERING, which brings its line; SAVING gets none, as nothing ends it.
    logger.setRenderPhase(RenderPhase::SAVING);
    EXPECT_EQ(mStats.getRenderPhase(), RenderPhase::SAVING);

    std::string const expected = START + "Computing primary GI took 0.001 seconds\nRendering took 2.5 seconds\n";
    EXPECT_EQ(mConsole.str(), expected);
    EXPECT_EQ(logText(), expected) << "every message reaches the file at once";
}

TEST_F(StandaloneLoggerTest, AnEndingPhaseWithoutANameStops) {
    StandaloneLogger logger(&mStats, folder(), mConsole);
    // Ends NONE and so passes; 12 fails only as the ending phase, in the next call.
    logger.setRenderPhase(RenderPhase(12));
    // A backward search from position 0 can match only at the very start, so this asks whether the
    // message begins with "STOP@" and leaves the rest of it open.
    EXPECT_EQ(Testing::messageOf([&] { logger.setRenderPhase(RenderPhase::RENDERING); }).rfind("STOP@", 0), 0u);
    // The new phase is stored although the call failed, so a failing report does not hold the
    // stats in the old phase.
    EXPECT_EQ(mStats.getRenderPhase(), RenderPhase::RENDERING);
}

TEST_F(StandaloneLoggerTest, ProgressIsShownInStepsOfAFifth) {
    StandaloneLogger logger(&mStats, folder(), mConsole);
    // The step counts from the last value shown, not from fixed marks: 0.1 is too little, 0.25 is
    // shown, 0.3 is only 0.05 further, 0.5 is shown, and 0.69 is only 0.19 further although it
    // passes 0.6. The NaN neither prints nor upsets the count, and the second 1.0 adds nothing.
    for (double const fraction : {0.1, 0.25, 0.3, 0.5, std::nan(""), 0.69, 1.0, 1.0}) {
        logger.progress(fraction);
    }
    EXPECT_EQ(mConsole.str(), START + "Done: 25%\nDone: 50%\nDone: 100%\n");
    EXPECT_EQ(logText(), START) << "progress stays off the log file";
}

// Each run's part of the log starts with the banner, also before a message the run logs as its
// log opens; the core's banner, as the session begins, is not repeated. A line for the file alone
// (what the program tells on the standard error itself) stays off the console.
TEST_F(StandaloneLoggerTest, EveryRunAppendsToTheLogAfterItsBanner) {
    {
        // The block ends this logger's life and releases the log file; otherwise the next logger
        // would find it held and write elsewhere.
        StandaloneLogger logger(&mStats, folder(), mConsole);
        // Only the text is written: neither the id 7 nor the details appear in the expected
        // output.
        logger.log(LogMessage(LogMessage::Type::Warning, 7, "first run", "ignored details"));
        logger.log(LogMessage(LogMessage::Type::Notice, LogMessage::ID_SESSION_START, String(LogMessage::SESSION_START),
                              String()));
        // An empty message still ends its line, hence the two newlines after "first run".
        logger.log(LogMessage(LogMessage::Type::Info, ""));
    }
    {
        StandaloneLogger logger(&mStats, folder(), mConsole);
        // The wide character must arrive as its two UTF-8 bytes, c3 a9, on the console and in the
        // file alike.
        logger.log(LogMessage(LogMessage::Type::Error, String(L"second run \u00e9")));
        logger.writeToFileOnly(String("ERROR: the run's end"));
    }
    EXPECT_EQ(logText(), START + "first run\n\n" + START + "second run \xc3\xa9\nERROR: the run's end\n");
    EXPECT_EQ(mConsole.str(), START + "first run\n\n" + START + "second run \xc3\xa9\n");
}

// A log another run holds is no reason to fail: each further logger gets a log of its own and
// says where; the shared log keeps only its holder's lines. The data folder is a test folder.
TEST_F(StandaloneLoggerTest, AHeldLogFileGivesTheNextLoggersLogsOfTheirOwn) {
    Testing::TemporaryFolder const home("tessra-logger-home");
    Testing::ScopedEnvironment const homeVariable("HOME", home.path().c_str());
    std::string const dataFolder = std::filesystem::canonical(home.path()).string() + "/.tessrarenderer/";
    // The name differs between processes but not between loggers of one process, which is how the
    // third case finds it taken.
    std::string const ownName = "TessraStandalone_log_" + std::to_string(::getpid()) + ".txt";
    // Never created, so that opening a log in it fails; the end of the test checks that no logger
    // created it either.
    std::string const missing = mFolder.file("missing");
    struct Case {
        char const* name;
        std::string folder;
        std::string expectedLog;
        // Why the shared log of the folder was not taken, as the warning ends.
        std::string cause;
    };
    std::string const held = "FileWriter can't been opened for writing to the file that is already opened for writing.";
    // The first holds the shared log; the second's own log is held by the second itself.
    std::vector<Case> const cases = {
        {"shared log", mFolder.path().string(), mFolder.file("TessraStandalone_log.txt"), ""},
        {"shared log held", mFolder.path().string(), mFolder.file(ownName), held},
        {"own log held too", mFolder.path().string(), dataFolder + "TessraStandalone_log.txt", held},
        {"folder takes no files", missing, dataFolder + ownName,
         "Cannot open/read/write file '" + missing + "/TessraStandalone_log.txt': No such file or directory"},
    };
    // Held by pointer so that each stream keeps its address while the vector grows, and declared
    // before the loggers so that it outlives them.
    std::vector<std::unique_ptr<std::ostringstream>> consoles;
    std::vector<std::unique_ptr<StandaloneLogger>> loggers;
    // The order of the cases matters, as every logger stays alive and keeps its file. The first
    // takes the shared log, the second the name with the process id, the third the shared name in
    // the data folder; the fourth can use neither its own folder nor that name, and ends at the
    // process id's name in the data folder.
    for (Case const& test : cases) {
        std::ostringstream& console = *consoles.emplace_back(std::make_unique<std::ostringstream>());
        loggers.push_back(
            std::make_unique<StandaloneLogger>(&mStats, FilePath(String::fromUtf8(test.folder.c_str())), console));
        EXPECT_EQ(String::toNative(loggers.back()->logFilePath().nativeStr()).cStr(), test.expectedLog) << test.name;
        if (loggers.size() == 1) {
            EXPECT_EQ(console.str(), START) << test.name;
        } else {
            EXPECT_EQ(console.str(), START + "The log '" + test.folder +
                                         "/TessraStandalone_log.txt' is used by another run or "
                                         "cannot be written: this run logs to '" +
                                         test.expectedLog + "'. " + test.cause + "\n")
                << test.name;
        }
        loggers.back()->log(LogMessage(LogMessage::Type::Info, String::fromUtf8(test.name)));
    }
    loggers.clear();
    EXPECT_EQ(logText(), START + "shared log\n");
    EXPECT_NE(Testing::readFile(mFolder.file(ownName)).find("shared log held\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(StandaloneLoggerTest, ConcurrentWritersKeepEveryLineWhole) {
    constexpr int THREADS = 8;
    constexpr int MESSAGES = 300;
    {
        StandaloneLogger logger(&mStats, folder(), mConsole);
        std::vector<std::thread> writers;
        for (int t = 0; t < THREADS; ++t) {
            writers.emplace_back([&logger, t] {
                for (int i = 0; i < MESSAGES; ++i) {
                    logger.log(LogMessage(LogMessage::Type::Info,
                                          String::fromUtf8(("writer " + std::to_string(t) + " message " +
                                                            std::to_string(i) + " of a longer line")
                                                               .c_str())));
                    // Mixes console-only progress lines, from 0% to 90%, between the messages to
                    // provoke torn lines.
                    logger.progress(double(i % 10) / 10.0);
                }
            });
        }
        // Joined inside the block, since the threads use the logger by reference.
        for (std::thread& writer : writers) {
            writer.join();
        }
    }
    std::set<std::string> expected;
    for (int t = 0; t < THREADS; ++t) {
        for (int i = 0; i < MESSAGES; ++i) {
            expected.insert("writer " + std::to_string(t) + " message " + std::to_string(i) + " of a longer line");
        }
    }
    std::vector<std::string> fileLines = linesOf(logText());
    ASSERT_FALSE(fileLines.empty());
    EXPECT_EQ(fileLines[0] + "\n", START);
    fileLines.erase(fileLines.begin());
    // The count finds lines written twice, which the set below would hide; the set finds lines
    // that are torn or lost. The order is left open, as it depends on the threads.
    EXPECT_EQ(fileLines.size(), expected.size());
    EXPECT_EQ(std::set<std::string>(fileLines.begin(), fileLines.end()), expected);

    std::set<std::string> consoleMessages;
    for (std::string const& line : linesOf(mConsole.str())) {
        // How many progress lines appear depends on how the threads interleave, so they are left
        // out, as is the banner.
        if (line.rfind("Done: ", 0) != 0 && line + "\n" != START) {
            consoleMessages.insert(line);
        }
    }
    EXPECT_EQ(consoleMessages, expected);
}

} // namespace
} // namespace Tessra
