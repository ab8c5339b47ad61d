#include "renderer/distributed/DistributedRender.h"

#include "base/common/Exception.h"
#include "base/common/Function.h"
#include "base/io/FilePath.h"
#include "base/io/FileSystem.h"
#include "base/math/Lookup2Mix.h"
#include "base/string/ToStr.h"
#include "renderer/api/CoreWindows.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/distributed/DistributedRenderHandler.h"
#include "renderer/frameBuffer/FrameBuffer.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace Tessra {

namespace {

// The golden-ratio constant of the lookup2 hash.
constexpr std::uint32_t GOLDEN_RATIO = 0x9E3779B9u;
constexpr std::uint32_t DUMP_COUNTER_RANGE = 10000;
// How often the end of the frame looks whether the slaves have sent their final results.
constexpr auto FINAL_RESULTS_POLL = std::chrono::milliseconds(20);
// The most passes the slaves may add to a frame without a pass limit: their product with any
// image's pixel count stays far inside the renderer's 64-bit visit counts.
constexpr std::uint64_t MAX_MERGED_PASSES = 2147483647;

} // namespace

int DistributedRender::initialDumpCounter(std::uint32_t const a, std::uint32_t const b) noexcept {
    return int(Detail::lookup2Mix(a, b, GOLDEN_RATIO) % DUMP_COUNTER_RANGE);
}

DistributedRender::DistributedRender(Core* const core, Stats* const stats)
    : mDumpCounter(initialDumpCounter(std::uint32_t(std::time(nullptr)), std::uint32_t(std::clock()))),
      mCore(core),
      mStats(stats) {
    mDiscoveryThread.configure(THREAD_STACK_SIZE, String("_TESSRA_DrDiscoveryThread"));
}

DistributedRender::~DistributedRender() {
    // A frame that connected slaves but never ended must not leave their threads running.
    terminateSlaves(false);
}

void DistributedRender::connectToSlaves(BroadcastSettings const& settings) {
    FrameBuffer* const frameBuffer = dynamic_cast<FrameBuffer*>(settings.frameBuffer);
    if ((settings.addresses.size() > 0 || settings.startDiscovery) && !frameBuffer) {
        throw Exception(String("Distributed rendering: the slaves' results need a frame buffer of this core; the "
                               "setting \"frameBuffer\" holds none"));
    }
    mSettings = settings;
    mSaveFolder = holdSaveFolder(mSettings.saveFolder);
    if (!mSaveFolder) {
        mSettings.saveFolder = String();
    }
    {
        std::lock_guard<SimpleLock> const lock(mMergeMutex);
        mMergedPasses = 0;
    }
    {
        std::lock_guard<SimpleLock> const lock(mWarningsMutex);
        mSlaveWarnings.clear();
    }
    mEndOfFrame.store(false, std::memory_order_release);
    mStopCollecting.store(false, std::memory_order_release);
    mFrameBuffer = frameBuffer;
    connectToSlavesImpl();
    mMasterActive.store(true, std::memory_order_release);
}

std::optional<Io::HeldFolder> DistributedRender::holdSaveFolder(String const& path) const {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    // The folder is made where it is missing, then walked once and held: every copy is written
    // through it (Handler::saveCopy). Copies that cannot be kept are said once, before the frame,
    // and not tried.
    FilePath const folder(path);
    try {
        if (Io::createDirs(folder)) {
            Io::HeldFolder held = Io::HeldFolder::walked(folder, folder);
            if (::faccessat(held.get(), ".", W_OK | X_OK, 0) == 0) {
                return held;
            }
        }
    } catch (Exception const&) {
    }
    warn(String("DR: no copies of the slaves' results are kept: \"") + path + String("\" is no writable folder"));
    return std::nullopt;
}

void DistributedRender::connectToSlavesImpl() {
    {
        std::lock_guard<SimpleLock> const lock(mHandlersMutex);
        for (String const& address : mSettings.addresses) {
            startHandler(address);
        }
    }
    // Outside the list's lock: the search thread holds its own lock while the loop runs, and the
    // loop takes the list's lock.
    if (mSettings.startDiscovery) {
        mDiscoveryThread.invoke(makeWrapperFunctionPtr([this] { discoveryLoop(); }), true);
    }
}

void DistributedRender::startHandler(String const& address) {
    AutoPtr<Handler> handler(new Handler(this));
    handler->address = address;
    handler->sceneFile = mSettings.sceneFile;
    handler->extraData = mSettings.extraData;
    handler->messageCallback = mSettings.messageCallback;
    Handler& started = *handler;
    mHandlers.push(std::move(handler));
    mConnectionCount.store(mHandlers.size(), std::memory_order_release);
    started.run();
}

long long DistributedRender::wallTicks() noexcept {
    auto const since = std::chrono::steady_clock::now().time_since_epoch();
    return (long long)(std::chrono::duration_cast<std::chrono::microseconds>(since).count() *
                       (long double)(CLOCKS_PER_SEC) / 1e6L);
}

void DistributedRender::connectionInfo(int const index, bool& active, long long& ticksSinceUpdate,
                                       String& address) const {
    std::lock_guard<SimpleLock> const lock(mHandlersMutex);
    if (index >= 0 && index < mHandlers.size() && mHandlers[index]) {
        Handler const& handler = *mHandlers[index];
        active = handler.active.load(std::memory_order_acquire);
        long long const last = handler.lastUpdateClock.load(std::memory_order_acquire);
        ticksSinceUpdate = last == -1 ? -1 : wallTicks() - last;
        address = handler.address;
        return;
    }
    active = false;
    ticksSinceUpdate = -1;
    address = String();
}

void DistributedRender::prepareFrame(int const maxDumpPixels, Bucket const& renderRegion, int const passLimit) noexcept {
    {
        std::lock_guard<SimpleLock> const lock(mFrameLimitsMutex);
        mMaxDumpPixels = maxDumpPixels;
        mRenderRegion = renderRegion;
        mRenderingLayout = SharedPtr<FrameLayout const>();
    }
    mPassLimit = std::max(passLimit, 0);
}

int DistributedRender::maxDumpPixels() const noexcept {
    std::lock_guard<SimpleLock> const lock(mFrameLimitsMutex);
    return mMaxDumpPixels;
}

Bucket DistributedRender::renderRegion() const noexcept {
    std::lock_guard<SimpleLock> const lock(mFrameLimitsMutex);
    return mRenderRegion;
}

std::uint64_t DistributedRender::admitPasses(std::uint64_t const claimed) {
    std::uint64_t const limit = mPassLimit > 0 ? std::uint64_t(mPassLimit) : MAX_MERGED_PASSES;
    std::uint64_t const admitted = std::min(claimed, limit - std::min(limit, mMergedPasses));
    mMergedPasses += admitted;
    return admitted;
}

void DistributedRender::warn(String const& text) const {
    if (mSettings.logger) {
        mSettings.logger->log(LogMessage(LogMessage::Type::Warning, text));
    }
}

void DistributedRender::warnOfSlave(String const& address, String const& cause) {
    String const said = address + String(": ") + cause;
    {
        std::lock_guard<SimpleLock> const lock(mWarningsMutex);
        if (std::find(mSlaveWarnings.begin(), mSlaveWarnings.end(), said) != mSlaveWarnings.end()) {
            return;
        }
        mSlaveWarnings.push(said);
    }
    warn(String("DR slave ") + said);
}

bool DistributedRender::connectionCounters(int const index, int& dumpsMerged, int& passesDuringRender) const {
    std::lock_guard<SimpleLock> const lock(mHandlersMutex);
    if (index < 0 || index >= mHandlers.size() || !mHandlers[index]) {
        return false;
    }
    dumpsMerged = mHandlers[index]->dumpsMerged.load(std::memory_order_acquire);
    passesDuringRender = mHandlers[index]->passesDuringRender.load(std::memory_order_relaxed);
    return true;
}

String DistributedRender::connectionLine(bool const active, String const& address, long long const secondsSinceUpdate,
                                         int const dumpsMerged, int const passesDuringRender, String const& failure) {
    std::string const age = secondsSinceUpdate < 0 ? std::string("---") : std::to_string(secondsSinceUpdate) + "s";
    return String(active ? "OK" : "FAILED") + String(" [") + address + String("] last ") +
           String::fromUtf8((age + " updates: " + std::to_string(dumpsMerged) + " passes " +
                             std::to_string(passesDuringRender))
                                .c_str()) +
           (failure.isEmpty() ? String() : String(" - ") + failure);
}

Optional<Array<String>> DistributedRender::connectionStrings() const {
    if (!mMasterActive.load(std::memory_order_acquire)) {
        return NULL_OPTIONAL;
    }
    std::lock_guard<SimpleLock> const lock(mHandlersMutex);
    long long const now = wallTicks();
    Array<String> lines(mHandlers.size());
    for (int i = 0; i < mHandlers.size(); ++i) {
        Handler const& handler = *mHandlers[i];
        long long const last = handler.lastUpdateClock.load(std::memory_order_acquire);
        lines[i] = connectionLine(handler.active.load(std::memory_order_acquire), handler.address,
                                  last == -1 ? -1 : (now - last) / CLOCKS_PER_SEC,
                                  handler.dumpsMerged.load(std::memory_order_relaxed),
                                  handler.passesDuringRender.load(std::memory_order_relaxed), handler.failure());
    }
    return lines;
}

bool DistributedRender::interruptHandlers(bool const reads) {
    std::lock_guard<SimpleLock> const lock(mHandlersMutex);
    bool active = false;
    for (AutoPtr<Handler> const& handler : mHandlers) {
        handler->interrupt(reads);
        active = active || handler->active.load(std::memory_order_acquire);
    }
    return active;
}

void DistributedRender::terminateSlaves(bool const waitForFinalDumps) {
    mMasterActive.store(false, std::memory_order_release);
    mEndOfFrame.store(true, std::memory_order_release);
    bool cancelled = false;
    // Links still being set up can add nothing to this frame: they end now instead of holding it
    // for their time-outs (a slave that never answers the handshake, up to 120 s).
    if (waitForFinalDumps && interruptHandlers(false)) {
        // The handlers collect the last results; a window offers to stop that.
        SharedPtr<CancelWindowState> const cancel = makeSharedPtr<CancelWindowState>();
        bool const shown = coreWindows().showCancelWindow(cancel);
        // A connect whose socket the toolkit had not made yet is reached at a later round.
        while (interruptHandlers(false) && !cancel->cancelled.load()) {
            std::this_thread::sleep_for(FINAL_RESULTS_POLL);
        }
        cancelled = cancel->cancelled.load();
        if (shown) {
            coreWindows().closeCancelWindow(cancel);
        }
    }
    mStopCollecting.store(true, std::memory_order_release);
    if (!waitForFinalDumps || cancelled) {
        // Neither waits out connects and handshakes (up to 120 s); a cancelled frame does not wait
        // for the reads of streaming links either (a dump may take 60 s), while a cancelled
        // collection lets them finish the read in progress.
        // A connect whose socket the toolkit had not made yet is reached at a later round.
        while (interruptHandlers(!waitForFinalDumps)) {
            std::this_thread::sleep_for(FINAL_RESULTS_POLL);
        }
    }
    mDiscoveryThread.waitForThis();

    std::lock_guard<SimpleLock> const lock(mHandlersMutex);
    Stack<SlaveSummary> const slaves = endHandlers();
    int contributed = 0;
    for (SlaveSummary const& slave : slaves) {
        logFrameSummary(slave);
        contributed += slave.dumpsMerged > 0 ? 1 : 0;
    }
    if (slaves.size() > 0 && contributed == 0) {
        warn(String("DR: none of the ") + toStr(slaves.size()) +
             String(" slaves contributed to this frame; it was rendered here alone"));
    }
    mConnectionCount.store(0, std::memory_order_release);
}

Stack<DistributedRender::SlaveSummary> DistributedRender::endHandlers() {
    Stack<SlaveSummary> slaves;
    for (AutoPtr<Handler>& handler : mHandlers) {
        handler->thread.waitForThis();
        int index = 0;
        while (index < slaves.size() && slaves[index].address != handler->address) {
            ++index;
        }
        if (index == slaves.size()) {
            slaves.push(SlaveSummary{handler->address});
        }
        slaves[index].dumpsMerged += handler->dumpsMerged.load(std::memory_order_relaxed);
        slaves[index].passesDuringRender += handler->passesDuringRender.load(std::memory_order_relaxed);
        handler = nullptr;
    }
    mHandlers.clear();
    return slaves;
}

void DistributedRender::logFrameSummary(SlaveSummary const& slave) const {
    if (!mSettings.logger) {
        return;
    }
    mSettings.logger->log(LogMessage(LogMessage::Type::Debug,
                                     String("DR slave ") + slave.address + String(" at the end of the frame: ") +
                                         toStr(slave.dumpsMerged) + String(" dumps merged, ") +
                                         toStr(slave.passesDuringRender) + String(" passes merged while rendering")));
}

} // namespace Tessra
