#include "standalone/MasterRun.h"

#include "base/common/Exception.h"
#include "base/common/Function.h"
#include "base/common/ScopeGuard.h"
#include "base/io/FileSystem.h"
#include "base/io/OwnedFolder.h"
#include "base/io/PrivateFolderNames.h"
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
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace Tessra::MasterRun {

namespace {

// The export's folder and scene name inside the private folder: the pack holds "export.scn", the
// name a pack's scene is read under.
constexpr char const* EXPORT_FOLDER = "scene";
constexpr char const* EXPORT_NAME = "export";
constexpr char const* PACK_NAME = "scene.pack";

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

} // namespace

ScenePack::ScenePack(Context& context) : mCore(*context.core) {
    // What killed masters left in the temporary folder goes as the folder is made.
    try {
        mOwned =
            std::make_unique<Io::OwnedFolder>(FilePath::getTemporaryDirectoryPath(), String(Io::MASTER_PACK_FOLDER));
    } catch (Exception const& error) {
        throw Exception(String("Cannot create a private folder for the scene of the render slaves: ") +
                        error.getMessage());
    }
    mFolder = mOwned->path();
    try {
        FilePath const exportFolder = mFolder / String(EXPORT_FOLDER);
        exportScene(context, exportFolder);
        mPack = mFolder / String(PACK_NAME);
        pack(exportFolder, mPack);
        Io::removeDirRecursive(exportFolder);
    } catch (...) {
        mOwned = nullptr;
        throw;
    }
}

ScenePack::~ScenePack() {
    dynamic_cast<DistributedRender&>(*mCore.getDr()).terminateSlaves(false);
    mOwned->remove();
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
