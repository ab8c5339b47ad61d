#pragma once

#include "base/common/SharedPtr.h"
#include "base/io/FilePath.h"
#include "base/thread/Lock.h"
#include "renderer/shaders/imageTexture/ImageTexture.h"

#include <atomic>
#include <cstdint>
#include <map>

namespace Tessra {

namespace Io::Abstract {
class VirtualFileSystem;
}

// The process-wide store of the textures that come from files: one shared texture per file for as
// long as somebody holds it, each file loaded at most once at a time. The host's tick (with windows,
// a timer on the user-interface event loop, renderer/ui/WxCoreWindows.h) has the modification time
// of every texture handed out compared once a second; a changed file tells the texture's observers,
// and the next request for it loads a fresh texture.
class ImageTextureCache {
public:
    ImageTextureCache() = delete;

    // The shared texture of the file; never empty. A file that fails to load gives an invalid
    // texture whose load error says why. Files are keyed by the file system's id, or by the path
    // when the file system gives none.
    static SharedPtr<ImageTexture> get(FilePath const& path, Io::Abstract::VirtualFileSystem const& vfs);

    static bool isFileModificationCheckEnabled();
    static void setFileModificationCheckEnabled(bool enabled);

    // One pass of the modification check over every texture still alive. Observers are told after
    // the cache's lock is released, so a notification may call get().
    static void checkExternalModifications();

private:
    struct CacheRecord {
        WeakPtr<ImageTexture> texture;
        // Serialises loading of this file.
        SimpleLock lock;
    };

    // The record of the file, added when missing.
    static SharedPtr<CacheRecord> findRecord(FilePath const& path, Io::Abstract::VirtualFileSystem const& vfs);

    static std::atomic<bool> sFileModificationCheck;
    static std::map<std::uint64_t, SharedPtr<CacheRecord>> sTexturesByFileId;
    static std::map<FilePath, SharedPtr<CacheRecord>> sTtexturesByFilename;
    // Guards both maps.
    static SimpleLock sCacheMutex;
};

} // namespace Tessra
