#include "standalone/MasterRun.h"

#include "base/common/Exception.h"
#include "base/common/Function.h"
#include "base/common/ScopeGuard.h"
#include "base/io/FileSystem.h"
#include "base/io/OwnedFolder.h"
#include "base/string/ToStr.h"
#include "base/system/Utils.h"
#include "renderer/api/ICore.h"
#include "renderer/api/IStats.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/distributed/DistributedRender.h"
#include "renderer/settingIds/SettingId.h"
#include "standalone/PackFileWriter.h"
#include "standalone/StandaloneParams.h"
#include "standalone/parsers/Context.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>
#include <vector>

namespace Tessra::MasterRun {

namespace {

// The export's folder and scene name inside the private folder: the pack holds "export.scn", the
// name a pack's scene is read under.
constexpr char const* EXPORT_FOLDER = "scene";
constexpr char const* EXPORT_NAME = "export";
constexpr char const* PACK_NAME = "scene.pack";
// The start of the private folder's name, by which a later master finds what a killed one left.
constexpr char const* PRIVATE_FOLDER_PREFIX = "tessra-master";

// Exports the scene in a frame of its own: the export path set for that frame only, the core's
// statistics and run state cleared after it for the frame that renders.
void exportScene(Context& context, FilePath const& folder) {
    Abstract::Settings& settings = *context.settings;
    String const before = settings.value<SettingId::SystemSceneExportPath>();
    settings.setValue<SettingId::SystemSceneExportPath>((folder / String(EXPORT_NAME)).nativeStr());
    ScopeGuard const restore([&settings, &before] { settings.setValue<SettingId::SystemSceneExportPath>(before); });

    ICore& core = *context.core;
    core.beginSession(context.scene, context.settings, context.frameBuffer, context.logger, ICore::AdditionalInfo());
    try {
        core.renderFrame();
    } catch (...) {
        core.endSession();
        throw;
    }
    core.endSession();
    if (core.wasCancelledOrStopped()) {
        throw Exception(String("The export of the scene for the render slaves was stopped"));
    }
    core.resetCancelStopStatus();
    core.getStats()->reset();
}

// Packs every file below the folder under its path relative to it, in name order.
void pack(FilePath const& folder, FilePath const& target) {
    // The folder's UTF-8 bytes as they are: a name outside ASCII must reach the system unchanged.
    std::filesystem::path const root(folder.platformStr().cStr());
    std::vector<std::filesystem::path> files;
    for (auto const& item : std::filesystem::recursive_directory_iterator(root)) {
        if (item.is_regular_file()) {
            files.push_back(item.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::uint32_t seed = 0;
    if (!Utils::secureRandom(reinterpret_cast<unsigned char*>(&seed), sizeof(seed))) {
        throw Exception(String("No secure random seed for the pack of the render slaves"));
    }
    PackFileWriter writer(target, seed);
    for (std::filesystem::path const& file : files) {
        std::ifstream input(file, std::ios::binary);
        std::vector<std::uint8_t> const bytes((std::istreambuf_iterator<char>(input)),
                                              std::istreambuf_iterator<char>());
        if (input.bad() || (!input.good() && !input.eof())) {
            throw Exception(String("Cannot read ") + String::fromUtf8(file.c_str()));
        }
        std::string const name = std::filesystem::relative(file, root).generic_string();
        writer.add(String::fromUtf8(name.c_str()), bytes.data(), std::int64_t(bytes.size()), true);
    }
    writer.finish();
}

void log(Abstract::Logger& logger, LogMessage::Type const type, String const& text) {
    logger.log(LogMessage(type, text));
}

// The stop signal that arrived while a pack lives; 0 for none. Written by the handler on whichever
// thread the signal interrupts and read by the watching thread: a volatile flag is safe only within
// one thread, a lock-free atomic also across threads and in a handler. Relaxed: the number is all
// the handler hands over.
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onStopSignal(int const signal) {
    gStopSignal.store(signal, std::memory_order_relaxed);
}

} // namespace

// SIGINT and SIGTERM set a flag; a watching thread removes the folder (which a signal handler
// cannot do safely) and then ends the process with the signal's own default action.
class ScenePack::SignalCleanup {
public:
    explicit SignalCleanup(FilePath const& folder) : mFolder(folder) {
        struct sigaction action = {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &mOldInterrupt);
        ::sigaction(SIGTERM, &action, &mOldTerminate);
        mWatcher = std::thread([this] { watch(); });
    }
    ~SignalCleanup() {
        mDone.store(true);
        mWatcher.join();
        ::sigaction(SIGINT, &mOldInterrupt, nullptr);
        ::sigaction(SIGTERM, &mOldTerminate, nullptr);
    }
    SignalCleanup(SignalCleanup const&) = delete;
    SignalCleanup& operator=(SignalCleanup const&) = delete;

private:
    // How often the watcher looks for a signal.
    static constexpr auto POLL = std::chrono::milliseconds(50);

    void watch() {
        while (!mDone.load()) {
            if (int const signal = gStopSignal.load(std::memory_order_relaxed)) {
                Io::removeDirRecursive(mFolder);
                std::signal(signal, SIG_DFL);
                ::raise(signal);
            }
            std::this_thread::sleep_for(POLL);
        }
    }

    FilePath mFolder;
    struct sigaction mOldInterrupt = {};
    struct sigaction mOldTerminate = {};
    std::atomic<bool> mDone{false};
    std::thread mWatcher;
};

ScenePack::ScenePack(Context& context) : mCore(*context.core) {
    FilePath const temporary = FilePath::getTemporaryDirectoryPath();
    // What killed masters left is removed first.
    Io::OwnedFolder::removeAbandoned(temporary, String(PRIVATE_FOLDER_PREFIX));
    try {
        mOwned = std::make_unique<Io::OwnedFolder>(temporary, String(PRIVATE_FOLDER_PREFIX));
    } catch (Exception const& error) {
        throw Exception(String("Cannot create a private folder for the scene of the render slaves: ") +
                        error.getMessage());
    }
    mFolder = mOwned->path();
    mCleanup = std::make_unique<SignalCleanup>(mFolder);
    try {
        FilePath const exportFolder = mFolder / String(EXPORT_FOLDER);
        exportScene(context, exportFolder);
        mPack = mFolder / String(PACK_NAME);
        pack(exportFolder, mPack);
        Io::removeDirRecursive(exportFolder);
    } catch (...) {
        mCleanup.reset();
        mOwned = nullptr;
        throw;
    }
}

ScenePack::~ScenePack() {
    dynamic_cast<DistributedRender&>(*mCore.getDr()).terminateSlaves(false);
    mCleanup.reset();
    try {
        mOwned->remove();
    } catch (std::exception const& error) {
        std::cerr << "WARNING: " << error.what() << std::endl;
    }
}

void connectSlaves(Context& context, StandaloneParams const& params, FilePath const& pack) {
    DistributedRender& dr = dynamic_cast<DistributedRender&>(*context.core->getDr());
    IDistributedRender::BroadcastSettings frame;
    frame.frameBuffer = context.frameBuffer;
    frame.logger = context.logger;
    frame.sceneFile = pack.nativeStr();
    frame.extraData.hostVersion = String("TessraStandalone ") + ICore::getLibVersion();
    frame.extraData.frameName = params.scene.fileName();
    if (params.drSaveFolder.hasValue()) {
        frame.saveFolder = params.drSaveFolder.value().nativeStr();
    }
    Abstract::Logger* const logger = context.logger;
    frame.messageCallback = makeWrapperFunctionPtr([logger](String const& address, String const& text) {
        log(*logger, LogMessage::Type::Warning, String("DR slave ") + address + String(": ") + text);
    });

    std::vector<String> addresses;
    for (String const& address : params.drSlaves) {
        addresses.push_back(address);
    }
    if (params.drDiscover.hasValue()) {
        dr.setDiscoveryNetwork(params.drDiscover.value());
        frame.startDiscovery = true;
        Stack<IDistributedRender::SlaveInfo> found;
        dr.searchLan(found, frame.extraData.hostVersion);
        for (IDistributedRender::SlaveInfo const& slave : found) {
            log(*logger, LogMessage::Type::Info, String("Found DR slave: ") + slave.address);
            if (std::find(addresses.begin(), addresses.end(), slave.address) == addresses.end()) {
                addresses.push_back(slave.address);
            }
        }
    }
    frame.addresses.resize(int(addresses.size()), false);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        frame.addresses[int(i)] = addresses[i];
    }
    dr.connectToSlaves(frame);
}

void logMergedPasses(Context& context) {
    std::uint64_t const passes = context.core->getStats()->getStatistic(Statistic::MERGED_PASSES);
    log(*context.logger, LogMessage::Type::Info,
        String("DR: ") + toStr<std::uint64_t>(passes) + String(" passes of the render slaves merged"));
}

} // namespace Tessra::MasterRun
