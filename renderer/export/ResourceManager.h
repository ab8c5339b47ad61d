#pragma once

#include "base/common/SharedPtr.h"
#include "base/io/FilePath.h"
#include "base/io/HeldName.h"
#include "base/io/Vfs.h"
#include "base/string/String.h"
#include "renderer/api/IResourceManager.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

namespace Tessra {

class FileWriter;

namespace Io {
class StagedFiles;
} // namespace Io

namespace Abstract {
class Logger;
class Map;
} // namespace Abstract

// The scene exporter's resource manager: every material is written once into the export's
// material library, every map once into its map library and every referenced file is copied once
// into its assets folder; the callers' elements refer to them by name or by relative path. A
// definition is written after everything it refers to. Names are made unique within each library
// and within the assets folder, without regard to letter case and, in the libraries, as the reader
// compares them: a name that collides is lowered and gets the first free "-0", "-1", ... suffix.
//
// The geometry groups are exported in parallel, so every operation may be called from any thread.
// One recursive lock guards all state and both libraries: material and map exports run under it
// and call back into the manager. Both libraries must stay open while the manager is used.
class ResourceManager : public IResourceManager {
public:
    // Source files are opened, identified and copied through `files`, the file system the scene
    // was read from; null stands for the plain file system. `logger` is never null. Copies go into
    // the folder `heldAssets`, which the caller has made and holds, and which the scene names as
    // `assetsFolder` (relative to the export folder, ending in "/"); they are made through its
    // descriptor and staged in `staged`, whose commit puts them in place with the export's other
    // files.
    ResourceManager(Abstract::Logger* logger, FilePath const& assetsFolder, Io::HeldFolder heldAssets,
                    FileWriter& mapsLibrary, FileWriter& materialsLibrary, Io::StagedFiles& staged,
                    SharedPtr<Io::Abstract::VirtualFileSystem const> files);

    // The copy's path relative to the export folder: the assets folder and a unique file name (the
    // stem made unique, the extension kept); the file is copied at its first request, identified by device
    // and inode on disk and by its normalised path inside a pack. A file that is already its own
    // destination is left as it is. A path the file system does not hold gives "[MISSING_FILE]"
    // and a warning. Throws Exception naming the cause when the file cannot be identified, read or
    // written (a link another user planted on its way: which link, and why), or when the copy's size
    // differs from the source's; a failed copy leaves no file.
    String requestFile(FilePath const& path) override;

    // Writes the material's definition at its first request (a material that cannot describe
    // itself as a red native material, with an error message) and makes `node` a reference to it.
    void requestMaterial(IMaterial const* material, XmlWriterNode& node) override;

    // Writes the input's constant into `node` unless a map stands over black: a colour as three
    // numbers, a scalar input as one number when its colour is grey (three otherwise, so that the
    // reader restores the colour exactly). A map is written at its first request (one without an
    // XML form as a red "Solid", with a warning) and referred to by a child "map".
    void requestColorOrMap(ColorOrMap const& input, bool scalar, XmlWriterNode& node) override;

private:
    // What makes two paths one source file: device and inode on disk, else the normalised path.
    struct SourceIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        String entry;

        bool operator<(SourceIdentity const& other) const noexcept;
    };

    // Names taken so far, by the key two names must not share: the lower-case form, for
    // definition names in identifier form too, as the reader keys definitions (it reads the "-"
    // of a suffix as "_").
    class UniqueNames {
    public:
        explicit UniqueNames(bool identifiers) : mIdentifiers(identifiers) {}

        // The name itself when its key is free, else the first "lower-case form-N" whose key is
        // free; the result's key is taken.
        String take(String const& name);

    private:
        String keyOf(String const& name) const;

        bool mIdentifiers;
        std::set<String> mTaken;
        // Per colliding form, the counter its next search starts from: the counters below it are
        // taken, and taken names stay taken.
        std::map<String, int> mNextCounter;
    };

    SourceIdentity identify(FilePath const& path, Optional<FilePath> const& onDisk) const;
    // Copies the source to the file `name` of the assets folder unless it already is that file.
    void copySource(FilePath const& path, Optional<FilePath> const& onDisk, SourceIdentity const& identity,
                    String const& name) const;

    FilePath mAssetsFolder;
    Io::HeldFolder mHeldAssets;
    UniqueNames mFileNames{false};
    UniqueNames mMapNames{true};
    UniqueNames mMaterialNames{true};
    std::map<SourceIdentity, FilePath> mCopiedFiles;
    std::set<String> mReportedMissingFiles;
    std::map<Abstract::Map const*, String> mWrittenMaps;
    std::map<IMaterial const*, String> mWrittenMaterials;
    FileWriter& mMapsLibrary;
    FileWriter& mMaterialsLibrary;
    Io::StagedFiles& mStaged;
    SharedPtr<Io::Abstract::VirtualFileSystem const> mFiles;
    std::recursive_mutex mLock;
    Abstract::Logger* mLogger;
};

} // namespace Tessra
