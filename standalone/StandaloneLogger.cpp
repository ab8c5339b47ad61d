#include "standalone/StandaloneLogger.h"

#include "base/common/Exception.h"
#include "base/io/FileSystem.h"
#include "base/string/ToStr.h"
#include "renderer/api/ICore.h"
#include "renderer/api/LogMessage.h"

#include <cmath>
#include <locale>
#include <sstream>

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

void openLogFile(FileWriter& writer, FilePath const& folder) {
    try {
        writer.open(folder / StandaloneLogger::LOG_FILE_NAME, FileWriter::APPEND);
    } catch (Exception const&) {
        FilePath const fallback = FilePath::getApplicationDataPath();
        Io::createDirs(fallback);
        writer.open(fallback / StandaloneLogger::LOG_FILE_NAME, FileWriter::APPEND);
    }
}

} // namespace

StandaloneLogger::StandaloneLogger(IStats* const stats, FilePath const& folder, std::ostream& console)
    : mStats(stats), mConsole(console) {
    openLogFile(mLogFile, folder);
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
    std::lock_guard const lock(mLock);
    mLogFile << message.text() << EOL;
    mLogFile.flush();
    mConsole << String::toNative(message.text()).cStr() << std::endl;
    if (mErrorWindow && shownInErrorWindow(message.type(), mErrorWindow->getErrorWindowConfig())) {
        mErrorWindow->showLogMessage(message);
    }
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
