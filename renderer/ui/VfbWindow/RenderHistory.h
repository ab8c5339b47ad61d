#pragma once

#include "base/common/Array.h"
#include "base/common/Optional.h"
#include "base/common/SharedPtr.h"
#include "base/io/FilePath.h"
#include "base/math/Bitmap.h"
#include "base/math/Pixel.h"
#include "base/math/RgbBytes.h"
#include "base/thread/CallbackList.h"
#include "renderer/ui/VfbWindow/Viewable.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

namespace Tessra {

class FrameBuffer;
class IStats;

// The saved renders behind the History page. Each item is a snapshot of the live frame buffer
// written as an EXR dump into the history folder ("history/" below the working directory) and kept
// as a Viewable that reads its pixels back only while shown. Before a new dump the oldest item files
// of the folder are deleted until the estimated total fits the size cap; only files named as the
// store names them ("0007-14_05_pass27.exr") are counted or deleted. User-interface thread only.
class RenderHistory {
public:
    static constexpr std::int64_t BYTES_PER_MB = std::int64_t(1) << 20;
    // The estimate of a dump: 16 bytes per pixel and element.
    static constexpr std::int64_t BYTES_PER_PIXEL_ELEMENT = 16;

    RenderHistory();
    // Deletes every item's file.
    ~RenderHistory();
    RenderHistory(RenderHistory const&) = delete;
    RenderHistory& operator=(RenderHistory const&) = delete;

    void setWorkingDirectory(FilePath const& directory) { workingDirectory = directory; }
    // "history/" for the working directory "/", else the directory followed by "/history/".
    FilePath historyFolder() const;

    // Trims the folder to fit `maxSizeMb` with the new dump, writes the dump and appends an item.
    // Nothing is added when the folder cannot be made or the dump fails: the answer is then the
    // warning to show, naming the path and the cause ("No space left on device").
    Optional<String> addItem(FrameBuffer const* frameBuffer, IStats const& stats,
                             Bitmap<RgbBytes, false> const& thumbnail, int maxSizeMb);
    // Removes an item (index valid); true when its file existed and was deleted.
    bool remove(int index);
    // Removes every item, the newest first; true when every file existed and was deleted.
    bool clear();

    int count() const noexcept { return int(items.size()); }
    SharedPtr<Viewable> const& item(int index) const { return items[index]; }

    // The bytes a dump of `elements` elements of `size` pixels is expected to take.
    static std::int64_t estimateBytes(int elements, Pixel size) {
        return std::int64_t(elements) * std::int64_t(size.x) * std::int64_t(size.y) * BYTES_PER_PIXEL_ELEMENT;
    }
    // Whether a file name is one the store gives its dumps.
    static bool isItemFileName(String const& name);

    // Called with an item's index before the item is removed, while it is still listed.
    CallbackList<void(int)> itemRemoved;
    // The local time of names and labels; replaceable by tests.
    std::function<std::tm()> localTime;

private:
    // Deletes the oldest item files until `estimate` fits `cap`.
    void trim(FilePath const& folder, std::int64_t estimate, std::int64_t cap);
    bool removeFileOf(int index);

    std::vector<SharedPtr<Viewable>> items;
    FilePath workingDirectory;
    // The next item number; it never goes back, so names never collide.
    std::int64_t nextNumber = 0;
};

} // namespace Tessra
