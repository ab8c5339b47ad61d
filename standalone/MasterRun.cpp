#include "standalone/MasterRun.h"

#include "base/common/Exception.h"
#include "base/common/Function.h"
#include "base/common/ScopeGuard.h"
#include "base/io/Descriptor.h"
#include "base/io/DescriptorRemoval.h"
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
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Tessra::MasterRun {

namespace {

// The export's folder and scene name inside the private folder: the pack holds "export.scn", the
// name a pack's scene is read under.
constexpr char const* EXPORT_FOLDER = "scene";
constexpr char const* EXPORT_NAME = "export";
constexpr char const* PACK_NAME = "scene.pack";
// The bytes of one read of an exported file.
constexpr std::size_t READ_CHUNK_BYTES = 65536;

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

// Adds every regular file below the opened folder `folder` to `files` by its path relative to the
// export's folder (`prefix` the path of `folder` there), listed through descriptors, never following
// a link.
void listFiles(int const folder, std::string const& prefix, std::vector<std::string>& files, FilePath const& shown) {
    std::unique_ptr<DIR, int (*)(DIR*)> const listing(
        ::fdopendir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), &::closedir);
    if (!listing) {
        throw Exception::fileAccess(shown, errno);
    }
    for (dirent const* entry = ::readdir(listing.get()); entry != nullptr; entry = ::readdir(listing.get())) {
        std::string const name = entry->d_name;
        struct stat status {};
        if (name == "." || name == ".." || ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISREG(status.st_mode)) {
            files.push_back(prefix + name);
        } else if (S_ISDIR(status.st_mode)) {
            FilePath const inner = shown / String::fromUtf8(name.c_str());
            Io::Detail::Descriptor const opened(
                ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!opened.isOpen()) {
                throw Exception::fileAccess(inner, errno);
            }
            listFiles(opened.get(), prefix + name + "/", files, inner);
        }
    }
}

// The bytes of the file `name` of the opened folder `folder`, opened through it.
std::vector<std::uint8_t> bytesOf(int const folder, std::string const& name, FilePath const& shown) {
    Io::Detail::Descriptor const file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen()) {
        throw Exception::fileAccess(shown, errno);
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[READ_CHUNK_BYTES];
    for (ssize_t count = ::read(file.get(), chunk, sizeof(chunk)); count != 0;
         count = ::read(file.get(), chunk, sizeof(chunk))) {
        if (count < 0 && errno != EINTR) {
            throw Exception::fileAccess(shown, errno);
        }
        bytes.insert(bytes.end(), chunk, chunk + std::max<ssize_t>(count, 0));
    }
    return bytes;
}

// Packs every file below the export's folder `name` of the private folder under its path relative
// to it, in name order: the files are found and read through the private folder's descriptor, the
// one the run made, whatever its name holds now.
void pack(Io::OwnedFolder const& owned, char const* const name, FilePath const& target) {
    FilePath const shown = owned.path() / String(name);
    Io::Detail::Descriptor const folder(
        ::openat(owned.descriptor(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen()) {
        throw Exception::fileAccess(shown, errno);
    }
    std::vector<std::string> files;
    listFiles(folder.get(), std::string(), files, shown);
    std::sort(files.begin(), files.end());
    std::uint32_t seed = 0;
    if (!Utils::secureRandom(reinterpret_cast<unsigned char*>(&seed), sizeof(seed))) {
        throw Exception(String("No secure random seed for the pack of the render slaves"));
    }
    PackFileWriter writer(target, seed);
    for (std::string const& file : files) {
        // The file's UTF-8 bytes as they are: a name outside ASCII reaches the pack unchanged.
        String const relative = String::fromUtf8(file.c_str());
        std::vector<std::uint8_t> const bytes = bytesOf(folder.get(), file, shown / relative);
        writer.add(relative, bytes.data(), std::int64_t(bytes.size()), true);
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
        // The export and the pack are written by their paths in the private folder, which lead to the
        // folder made (Io::OwnedFolder); the export is read and removed through its descriptor.
        exportScene(context, mFolder / String(EXPORT_FOLDER));
        mPack = mFolder / String(PACK_NAME);
        pack(*mOwned, EXPORT_FOLDER, mPack);
        Io::Detail::removeFolderAt(mOwned->descriptor(), EXPORT_FOLDER);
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
