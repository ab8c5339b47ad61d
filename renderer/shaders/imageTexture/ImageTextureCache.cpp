/*
 * Finds or adds a file's record under the cache-wide lock, then reuses or loads the texture under
 * that record's own lock, so a slow load does not hold up requests for other files. Records hold
 * their textures weakly: the callers' references decide how long a texture lives, while the record
 * itself stays in its map.
 */
#include "renderer/shaders/imageTexture/ImageTextureCache.h"

#include "base/common/Exception.h"
#include "base/common/Stack.h"
#include "base/io/Vfs.h"

#include <mutex>

namespace Tessra {

std::atomic<bool> ImageTextureCache::sFileModificationCheck{true};
std::map<std::uint64_t, SharedPtr<ImageTextureCache::CacheRecord>> ImageTextureCache::sTexturesByFileId;
std::map<FilePath, SharedPtr<ImageTextureCache::CacheRecord>> ImageTextureCache::sTtexturesByFilename;
SimpleLock ImageTextureCache::sCacheMutex;

SharedPtr<ImageTextureCache::CacheRecord> ImageTextureCache::findRecord(FilePath const& path,
                                                                        Io::Abstract::VirtualFileSystem const& vfs) {
    std::lock_guard<SimpleLock> const guard(sCacheMutex);
    // An id of 0 stands for no id, whether the file system returned it or threw, and selects the
    // map keyed by path.
    std::uint64_t id = 0;
    try {
        id = vfs.fileId(path);
    } catch (Exception const&) {
        id = 0;
    }
    // Indexing the map adds an empty entry for a new file, which is filled at once. The caller
    // gets its own shared reference and can use the record after the map lock is released.
    SharedPtr<CacheRecord>& record = id != 0 ? sTexturesByFileId[id] : sTtexturesByFilename[path];
    if (!record) {
        record = makeSharedPtr<CacheRecord>();
    }
    return record;
}

SharedPtr<ImageTexture> ImageTextureCache::get(FilePath const& path, Io::Abstract::VirtualFileSystem const& vfs) {
    SharedPtr<CacheRecord> const record = findRecord(path, vfs);
    // A second request for the same file waits here while the first one loads, then finds the
    // finished texture.
    std::lock_guard<SimpleLock> const guard(record->lock);
    SharedPtr<ImageTexture> texture = record->texture.lock();
    if (texture && !texture->isModified()) {
        return texture;
    }
    texture = makeSharedPtr<ImageTexture>(path, vfs);
    // A replaced texture lives on with its holders, but the record now refers to the new one, so
    // later modification checks no longer reach the old one.
    record->texture = texture;
    return texture;
}

bool ImageTextureCache::isFileModificationCheckEnabled() {
    return sFileModificationCheck.load();
}

void ImageTextureCache::setFileModificationCheckEnabled(bool enabled) {
    sFileModificationCheck.store(enabled);
}

void ImageTextureCache::checkExternalModifications() {
    // While the check is off the stored time stamps stay as they are, so a change made meanwhile
    // is found by the first pass after it is switched on again.
    if (!sFileModificationCheck.load()) {
        return;
    }
    // The living textures are collected under the lock and checked after it: observers must be
    // free to ask the cache for textures.
    Stack<SharedPtr<ImageTexture>> alive;
    {
        std::lock_guard<SimpleLock> const guard(sCacheMutex);
        for (auto const& [id, record] : sTexturesByFileId) {
            if (SharedPtr<ImageTexture> texture = record->texture.lock()) {
                alive.push(std::move(texture));
            }
        }
        for (auto const& [path, record] : sTtexturesByFilename) {
            if (SharedPtr<ImageTexture> texture = record->texture.lock()) {
                alive.push(std::move(texture));
            }
        }
    }
    // The collected references keep each texture alive through its check, even if a notification
    // drops the last one held elsewhere.
    for (SharedPtr<ImageTexture> const& texture : alive) {
        texture->checkExternalModifications();
    }
}

} // namespace Tessra
