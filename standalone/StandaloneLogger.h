#pragma once

#include "base/io/FilePath.h"
#include "base/io/FileWriter.h"
#include "renderer/api/IStats.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"

#include <iostream>
#include <mutex>
#include <ostream>
#include <vector>

namespace Tessra {

class ICore;

// The application's log: every message goes to the log file "TessraStandalone_log.txt" (appended
// to, flushed after each message) and to the console; each change of render phase becomes a line
// that tells how long the ending phase took; progress is shown on the console alone, in steps of
// about 20 percentage points. A run's part of the log file starts with the session's banner
// "====RENDER STARTED====", written as the log opens, so that everything the run says follows it,
// also when the run ends before its render; the core's own banner is not repeated. Any thread may
// call it: the core logs from its worker tasks while the frame runs.
class StandaloneLogger : public Abstract::Logger {
public:
    static constexpr char const* LOG_FILE_NAME = "TessraStandalone_log.txt";

    // Opens the log file in `folder` (an empty folder means the working directory) or, when that
    // fails or another writer holds it, a log of this process's own there, then either in the
    // application data folder; throws when none opens. Logs the banner, then why the first was not
    // taken. `stats` (not owned) keeps the phase times; `console` receives what the console shows.
    StandaloneLogger(IStats* stats, FilePath const& folder, std::ostream& console = std::cout);
    StandaloneLogger(StandaloneLogger const&) = delete;
    StandaloneLogger& operator=(StandaloneLogger const&) = delete;

    // Passes the phase on to the statistics and logs the time of the phase that ends (nothing
    // for the end of phase 0).
    void setRenderPhase(RenderPhase phase) override;
    void log(LogMessage const& message) override;
    // Shows "Done: <percent>%" when the fraction differs from the last one shown by 0.2 or more.
    void progress(double fraction) override;

    FilePath const& logFilePath() const noexcept { return mLogFile.path(); }

    // Writes the line to the log file alone: for what the program tells on the standard error
    // itself (the error that ends the run, the notice that it renders without a window).
    void writeToFileOnly(String const& line);

    // The messages that fail the run although the frame went on (a render report that could not be
    // written, a GI cache that could not be saved), in the order they came. Such messages go to the
    // log file but not to the console: the run tells each of them as its error.
    std::vector<LogMessage> runFailures() const;

    // Windowed runs: from now on errors, and warnings when the error window's level asks for them,
    // are also shown in the core's error window. Call before the render starts.
    void showInErrorWindow(ICore* core) noexcept { mErrorWindow = core; }

private:
    IStats* mStats;
    std::ostream& mConsole;
    // Guards the log file, the console, the last progress shown and the phase change.
    mutable std::mutex mLock;
    float mLastProgress = 0.f;
    FileWriter mLogFile;
    ICore* mErrorWindow = nullptr;
    std::vector<LogMessage> mRunFailures;
};

} // namespace Tessra
