#include "standalone/SlaveRun.h"

#include "base/common/Exception.h"
#include "base/system/Utils.h"
#include "renderer/api/ICore.h"
#include "renderer/api/IStats.h"
#include "renderer/distributed/DistributedRender.h"
#include "renderer/frameBuffer/IFrameBuffer.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/settingIds/SettingId.h"
#include "standalone/StandaloneSettings.h"

#include <chrono>
#include <cstdint>

namespace Tessra::SlaveRun {

namespace {

// The largest value of "system.randomSeed".
constexpr std::uint32_t MAX_SEED = 2147483647u;
// How often a stop or cancel is repeated until the render has returned.
constexpr auto STOP_REPEAT = std::chrono::milliseconds(100);

} // namespace

void openLink(ICore& core, String const& serverAddress) {
    DistributedRender::setSlaveServerAddress(serverAddress);
    if (!core.getDr()->tryOpenSlaveSocket()) {
        throw Exception(String("No link to the slave server at ") + serverAddress);
    }
}

void applySlaveSettings(StandaloneSettings& settings) {
    // A scene from the network names no file of this machine: its path-valued settings fall back
    // to their defaults, under which a render writes no file of its own.
    for (SettingId const path : {SettingId::SystemSceneReportFile, SettingId::SystemSceneExportPath,
                                 SettingId::SystemWorkingDirectory, SettingId::GiIcIncrementalFilename,
                                 SettingId::GiRcacheFile}) {
        settings.setProperty(path, PropertyDescriptor::get(path)->defaultValue);
    }
    settings.setValue<SettingId::ProgressivePassLimit>(0);
    settings.setValue<SettingId::ProgressiveTimeLimit>(0);
    settings.setValue<SettingId::AdaptivityTargetError>(0.f);
    settings.setValue<SettingId::DenoiseFilterType>(DenoisingMode::None);
    // With the scene's seed every slave would repeat the master's samples and add nothing.
    std::uint32_t seed = 0;
    while (seed == 0) {
        if (!Utils::secureRandom(reinterpret_cast<unsigned char*>(&seed), sizeof(seed))) {
            throw Exception(String("No secure random seed for the slave render"));
        }
        seed %= MAX_SEED + 1;
    }
    settings.setValue<SettingId::SystemRandomSeed>(int(seed));
}

void reportFailure(ICore& core, String const& text) {
    core.getDr()->sendMessage(text);
}

Dumper::Dumper(ICore& core, IFrameBuffer& frameBuffer)
    : mCore(core), mFrameBuffer(frameBuffer), mStatus(IDistributedRender::LINKED), mThread([this] { poll(); }) {}

Dumper::~Dumper() {
    mDone.store(true);
    if (mThread.joinable()) {
        mThread.join();
    }
}

void Dumper::poll() {
    IDistributedRender& dr = *mCore.getDr();
    auto lastDump = std::chrono::steady_clock::now();
    while (!mDone.load()) {
        // Each poll of a live link waits up to a second for the server's next message.
        int const status = dr.getConnectionStatus();
        mStatus.store(status);
        // Asked again until the render has returned: a request made before the frame started
        // would be forgotten when it starts.
        if (status == IDistributedRender::FRAME_ENDED || status == IDistributedRender::NO_LINK) {
            while (!mDone.load()) {
                status == IDistributedRender::FRAME_ENDED ? mCore.stopRender() : mCore.cancelRender();
                std::this_thread::sleep_for(STOP_REPEAT);
            }
            return;
        }
        auto const now = std::chrono::steady_clock::now();
        if (now - lastDump >= std::chrono::seconds(DUMP_INTERVAL_SECONDS)) {
            dr.sendResults(&mFrameBuffer, mCore.getStats(), false);
            lastDump = now;
        }
    }
}

void Dumper::finish() {
    mDone.store(true);
    if (mThread.joinable()) {
        mThread.join();
    }
    IDistributedRender& dr = *mCore.getDr();
    if (mStatus.load() != IDistributedRender::FRAME_ENDED) {
        dr.terminateLoopback();
        throw Exception(String("The slave server's link ended before the end of the frame"));
    }
    dr.sendResults(&mFrameBuffer, mCore.getStats(), true);
    dr.terminateLoopback();
}

} // namespace Tessra::SlaveRun
