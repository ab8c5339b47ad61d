#include "renderer/export/ResourceManager.h"

#include "base/common/Exception.h"
#include "base/io/FileOutputStream.h"
#include "base/io/FileSystem.h"
#include "base/io/FileWriter.h"
#include "base/io/LinkFollowing.h"
#include "base/io/StagedFiles.h"
#include "base/string/StringUtils.h"
#include "base/string/ToStr.h"
#include "base/system/SystemText.h"
#include "base/system/Unix.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/exportText/ExportText.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "renderer/scene/materialModel/Material.h"

#include <bit>
#include <sys/stat.h>
#include <tuple>
#include <utility>
#include <vector>

namespace Tessra {

namespace {

char const* const MISSING_FILE = "[MISSING_FILE]";
// Bytes copied at a time.
constexpr std::int64_t COPY_BLOCK = 1 << 16;
// The colour of a material or map that cannot describe itself.
Rgb const FALLBACK_COLOR(1.f, 0.f, 0.f);

// The path inside a file system that is not the disk's: separators unified, empty and "."
// components dropped and ".." applied to the component before it.
String normalisedEntry(FilePath const& path) {
    std::vector<String> parts;
    for (String const& part : path.genericStr().explode("/")) {
        if (part.isEmpty() || part == String(".")) {
            continue;
        }
        if (part == String("..") && !parts.empty() && parts.back() != String("..")) {
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    String entry;
    for (String const& part : parts) {
        if (!entry.isEmpty()) {
            entry += L'/';
        }
        entry += part;
    }
    return entry;
}

bool sameBits(float const a, float const b) noexcept {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// A scalar input as one number when its colour is grey, bit for bit: the reader makes a grey
// colour of one number, and the mean of three channels would not always give it back.
String scalarText(Rgb const& color) {
    return sameBits(color.r, color.g) && sameBits(color.g, color.b) ? exportText(color.r) : exportText(color);
}

// Prints into the library a definition: the element `root` named `name`, with one child `child`
// that `describe` fills, or `fallBack` where describe answers false. The definition is printed only
// once describe has returned, after the definitions that describing it wrote.
template <typename Describe, typename FallBack>
void writeDefinition(FileWriter& library, char const* const root, char const* const child, String const& name,
                     Describe const& describe, FallBack const& fallBack) {
    XmlWriterNode definition(root, String());
    definition.addAttribute("name", name);
    XmlWriterNode& element = definition.addChild(child, String());
    if (!describe(element)) {
        fallBack(element);
    }
    library << definition.toString(true);
}

} // namespace

bool ResourceManager::SourceIdentity::operator<(SourceIdentity const& other) const noexcept {
    return std::tie(device, inode, entry) < std::tie(other.device, other.inode, other.entry);
}

String ResourceManager::UniqueNames::keyOf(String const& name) const {
    String key = name.getLowerCase();
    if (mIdentifiers) {
        key.toIdentifier();
    }
    return key;
}

String ResourceManager::UniqueNames::take(String const& name) {
    if (mTaken.insert(keyOf(name)).second) {
        return name;
    }
    String const lower = name.getLowerCase();
    int& counter = mNextCounter[lower];
    for (;;) {
        String candidate = lower + "-" + toStr(counter++);
        if (mTaken.insert(keyOf(candidate)).second) {
            return candidate;
        }
    }
}

ResourceManager::ResourceManager(Abstract::Logger* const logger, FilePath const& assetsFolder,
                                 Io::HeldFolder heldAssets, FileWriter& mapsLibrary, FileWriter& materialsLibrary,
                                 Io::StagedFiles& staged, SharedPtr<Io::Abstract::VirtualFileSystem const> files)
    : mAssetsFolder(assetsFolder),
      mHeldAssets(std::move(heldAssets)),
      mMapsLibrary(mapsLibrary),
      mMaterialsLibrary(materialsLibrary),
      mStaged(staged),
      mFiles(files ? std::move(files)
                   : SharedPtr<Io::Abstract::VirtualFileSystem const>(makeSharedPtr<Io::SystemVfs>())),
      mLogger(logger) {}

ResourceManager::SourceIdentity ResourceManager::identify(FilePath const& path,
                                                          Optional<FilePath> const& onDisk) const {
    if (!onDisk) {
        return SourceIdentity{0, 0, normalisedEntry(path)};
    }
    Unix::FileIdentity const identity = Unix::existingIdentityOf(*onDisk);
    return SourceIdentity{identity.device, identity.inode, String()};
}

void ResourceManager::copySource(FilePath const& path, Optional<FilePath> const& onDisk, SourceIdentity const& identity,
                                 String const& name) const {
    // A scene read from an earlier export into this folder refers to the copies themselves:
    // writing one would empty it before it is read. The copy is looked for in the held folder.
    struct stat existing {};
    if (onDisk && ::fstatat(mHeldAssets.get(), Unix::toSystemText(name).get(), &existing, 0) == 0 &&
        std::uint64_t(existing.st_dev) == identity.device && std::uint64_t(existing.st_ino) == identity.inode) {
        return;
    }
    FilePath const destination = mHeldAssets.shown / name;
    AutoPtr<Io::SeekableBinaryInputStream> const source = mFiles->openForReading(path);
    source->seekg(0, Io::SeekOrigin::End);
    std::int64_t const size = source->tellg();
    source->seekg(0, Io::SeekOrigin::Begin);
    // The copy replaces an earlier export's file with the export's other files.
    mStaged.write(mHeldAssets, name, [&](Io::OutputFile file) {
        Io::FileOutputStream target(std::move(file));
        std::int64_t copied = 0;
        std::vector<unsigned char> block(static_cast<std::size_t>(COPY_BLOCK));
        for (std::int64_t count = source->read(block.data(), COPY_BLOCK); count > 0;
             count = source->read(block.data(), COPY_BLOCK)) {
            target.write(block.data(), count);
            copied += count;
        }
        target.close();
        if (copied != size) {
            throw Exception("Could not copy the file '" + path.genericStr() + "' into the export: the copy '" +
                            destination.genericStr() + "' does not have the source's size of " + toStr(size) +
                            " bytes");
        }
    });
}

String ResourceManager::requestFile(FilePath const& path) {
    std::lock_guard<std::recursive_mutex> const guard(mLock);
    Optional<FilePath> const onDisk = mFiles->pathOnDisk(path);
    if (!mFiles->fileExists(path)) {
        // Where the system protects links (fs.protected_symlinks), a link another user planted
        // hides its file: it is refused, naming it, as where the system follows it, not reported
        // missing.
        if (onDisk) {
            Io::followedPath(*onDisk);
        }
        if (mReportedMissingFiles.insert(path.genericStr()).second) {
            mLogger->log(LogMessage(LogMessage::Type::Warning, LogMessage::NO_ID,
                                    "Scene export: the referenced file '" + path.genericStr() +
                                        "' does not exist; the export names it " + MISSING_FILE,
                                    String()));
        }
        return MISSING_FILE;
    }
    SourceIdentity const identity = identify(path, onDisk);
    auto const copied = mCopiedFiles.find(identity);
    if (copied != mCopiedFiles.end()) {
        return copied->second.genericStr();
    }
    FilePath::Parts const parts = path.split(1);
    String const stem = mFileNames.take(parts.fileName);
    String const name = stem + "." + parts.extension;
    FilePath const relative = mAssetsFolder / name;
    copySource(path, onDisk, identity, name);
    mCopiedFiles.emplace(identity, relative);
    return relative.genericStr();
}

void ResourceManager::requestMaterial(IMaterial const* const material, XmlWriterNode& node) {
    std::lock_guard<std::recursive_mutex> const guard(mLock);
    auto written = mWrittenMaterials.find(material);
    if (written == mWrittenMaterials.end()) {
        Abstract::Material const* const core = dynamic_cast<Abstract::Material const*>(material);
        String name = core ? core->name() : String();
        name.toIdentifier();
        name = mMaterialNames.take(name);

        writeDefinition(
            mMaterialsLibrary, "materialDefinition", "material", name,
            [&](XmlWriterNode& element) { return core && core->exportMtl(*this, element); },
            [&](XmlWriterNode& element) {
                element.addAttribute("class", "Native");
                element.addChild("diffuse", exportText(FALLBACK_COLOR));
                mLogger->log(LogMessage(LogMessage::Type::Error, LogMessage::ID_UNSUPPORTED_MATERIAL_EXPORT,
                                        "Trying to export unsupported material: " + name, String()));
            });
        written = mWrittenMaterials.emplace(material, name).first;
    }
    node.addAttribute("class", "Reference");
    node.setValue(written->second);
}

void ResourceManager::requestColorOrMap(ColorOrMap const& input, bool const scalar, XmlWriterNode& node) {
    Rgb const& color = input.color;
    if (!input.map || color.r != 0.f || color.g != 0.f || color.b != 0.f) {
        node.setValue(scalar ? scalarText(color) : exportText(color));
    }
    if (!input.map) {
        return;
    }
    XmlWriterNode& reference = node.addChild("map", String());

    std::lock_guard<std::recursive_mutex> const guard(mLock);
    Abstract::Map const* const map = input.map.get();
    auto written = mWrittenMaps.find(map);
    if (written == mWrittenMaps.end()) {
        String name = map->name();
        name.toIdentifier();
        name = mMapNames.take(name);

        writeDefinition(
            mMapsLibrary, "mapDefinition", "map", name,
            [&](XmlWriterNode& element) { return map->exportMap(*this, element); },
            [&](XmlWriterNode& element) {
                element.addAttribute("class", "Solid");
                element.setValue(exportText(FALLBACK_COLOR));
                mLogger->log(LogMessage(LogMessage::Type::Warning, LogMessage::ID_UNSUPPORTED_MAP_EXPORT,
                                        "Trying to export unsupported map: " + name, String()));
            });
        written = mWrittenMaps.emplace(map, name).first;
    }
    reference.addAttribute("class", "Reference");
    reference.setValue(written->second);
}

} // namespace Tessra
