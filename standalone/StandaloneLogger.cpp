#include "standalone/StandaloneLogger.h"

#include "base/common/Exception.h"
#include "base/common/Optional.h"
#include "base/io/DataFolder.h"
#include "base/io/FileSystem.h"
#include "base/string/ToStr.h"
#include "renderer/api/ICore.h"
#include "renderer/api/LogMessage.h"

#include <cmath>
#include <iterator>
#include <locale>
#include <sstream>

#include <unistd.h>

namespace Tessra {

namespace {

// The name of a phase in the line that tells its time; STOP for a value no phase has.
char const* phaseName(RenderPhase const phase) {
    switch (phase) {
    case RenderPhase::PARSING:
        return "Scene parsing";
    case RenderPhase::DISPLACEMENT:
        return "Calculating displacement";
    case RenderPhase::GEOMETRY:
        return "Preparing geometry";
    case RenderPhase::LIGHT_PRECOMPUTE:
        return "Precomputing light distribution";
    case RenderPhase::SECONDARY_GI:
    case RenderPhase::PRIMARY_GI:
        return "Computing primary GI";
    case RenderPhase::RENDERING:
        return "Rendering";
    case RenderPhase::DENOISING:
        return "Denoising";
    case RenderPhase::SAVING:
        return "Saving + Cleaning up";
    case RenderPhase::NONE:
        break;
    }
    STOP;
}

// The log of this process alone, beside the shared one: "TessraStandalone_log_<pid>.txt".
FilePath ownLogFile(FilePath const& folder) {
    return folder / (String("TessraStandalone_log_") + toStr(int(::getpid())) + String(".txt"));
}

// Opens the first log that can be written: the shared log of `folder`, this process's own log
// there (another run holds the shared one, or it cannot be written: a link or a file another user
// may have planted there is refused as every writer refuses it), then both in the application data
// folder (the folder takes no files). Throws the last failure when none opens. Returns why the
// shared log of `folder` was not taken, nothing when it was.
Optional<String> openLogFile(FileWriter& writer, FilePath const& folder) {
    FilePath const appData = FilePath::getApplicationDataPath();
    FilePath const candidates[] = {folder / StandaloneLogger::LOG_FILE_NAME, ownLogFile(folder),
                                   appData / StandaloneLogger::LOG_FILE_NAME, ownLogFile(appData)};
    int const CANDIDATES = int(std::size(candidates));
    Optional<String> sharedLogRefusal;
    for (int index = 0; index < CANDIDATES; ++index) {
        try {
            // A data folder that is not this user's own is refused as the candidates in it.
            if (candidates[index].text().startsWith(appData.text())) {
                Io::makeDataFolder();
            }
            writer.open(candidates[index], FileWriter::APPEND);
            return sharedLogRefusal;
        } catch (Exception const& error) {
            if (index + 1 == CANDIDATES) {
                throw;
            }
            if (index == 0) {
                sharedLogRefusal = error.getMessage();
            }
        }
    }
    return sharedLogRefusal;
}

} // namespace

StandaloneLogger::StandaloneLogger(IStats* const stats, FilePath const& folder, std::ostream& console)
    : mStats(stats), mConsole(console) {
    Optional<String> const refusal = openLogFile(mLogFile, folder);
    log(LogMessage(LogMessage::Type::Notice, String(LogMessage::SESSION_START)));
    if (refusal) {
        log(LogMessage(LogMessage::Type::Warning, LogMessage::NO_ID,
                       String("The log '") + (folder / LOG_FILE_NAME).genericStr() +
                           String("' is used by another run or cannot be written: this run logs to '") +
                           mLogFile.path().genericStr() + String("'. ") + refusal.value(),
                       String()));
    }
}

void StandaloneLogger::setRenderPhase(RenderPhase const phase) {
    std::unique_lock lock(mLock);
    RenderPhase const ending = mStats->getRenderPhase();
    mStats->setRenderPhase(phase);
    if (ending == RenderPhase::NONE) {
        return;
    }
    std::int64_t const milliseconds = mStats->getRenderPhaseTime(ending);
    lock.unlock();
    String const line = String(phaseName(ending)) + " took " + toStr(float(milliseconds) / 1000.f) + " seconds";
    log(LogMessage(LogMessage::Type::Info, LogMessage::NO_ID, line, String()));
}

namespace {

constexpr std::uint8_t ERRORS_AND_WARNINGS = 1;

bool shownInErrorWindow(LogMessage::Type const type, ICore::ErrorWindowConfig const& config) {
    if (type == LogMessage::Type::Error) {
        return true;
    }
    return type == LogMessage::Type::Warning && config.hasShowOption != 0 && config.showOption == ERRORS_AND_WARNINGS;
}

} // namespace

void StandaloneLogger::log(LogMessage const& message) {
    // The run's log started with the banner as it opened.
    if (message.id() == LogMessage::ID_SESSION_START) {
        return;
    }
    std::lock_guard const lock(mLock);
    mLogFile << message.text() << EOL;
    mLogFile.flush();
    // A message that fails the run reaches the console once, as the run's error.
    bool const failsTheRun =
        message.id() == LogMessage::ID_RENDER_REPORT_NOT_WRITTEN || message.id() == LogMessage::ID_GI_CACHE_NOT_SAVED;
    if (!failsTheRun) {
        mConsole << String::toNative(message.text()).cStr() << std::endl;
    }
    if (mErrorWindow && shownInErrorWindow(message.type(), mErrorWindow->getErrorWindowConfig())) {
        mErrorWindow->showLogMessage(message);
    }
    if (failsTheRun) {
        mRunFailures.push_back(message);
    }
}

void StandaloneLogger::writeToFileOnly(String const& line) {
    std::lock_guard const lock(mLock);
    mLogFile << line << EOL;
    mLogFile.flush();
}

std::vector<LogMessage> StandaloneLogger::runFailures() const {
    std::lock_guard const lock(mLock);
    return mRunFailures;
}

void StandaloneLogger::progress(double const fraction) {
    float const value = float(fraction);
    std::lock_guard const lock(mLock);
    if (std::isnan(value) || std::abs(value - mLastProgress) < 0.2f) {
        return;
    }
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << "Done: " << value * 100.f << "%";
    mConsole << line.str() << std::endl;
    mLastProgress = value;
}

} // namespace Tessra
