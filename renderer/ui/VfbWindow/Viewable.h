#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Flags.h"
#include "base/io/FilePath.h"
#include "base/math/Bitmap.h"
#include "base/math/Bucket.h"
#include "base/math/RgbBytes.h"
#include "base/string/String.h"
#include "renderer/frameBuffer/GetRegionFlags.h"
#include "renderer/structs/Rgb.h"

namespace Tessra {

class FrameBuffer;

// An image the frame-buffer window can display: the live frame buffer, or a saved render whose
// pixels are read from its EXR file while it is shown (select) and freed when it is not (deselect).
// Read-outs hide which one it is. Used on the user-interface thread.
class Viewable {
public:
    // What a snapshot's resolved channel holds when it cannot show the requested one.
    static constexpr int SIZE_MISMATCH = -10;
    static constexpr int NOT_RENDERED = -11;

    // The live viewable, named "Current VFB"; `live` is not owned.
    explicit Viewable(FrameBuffer const* live);
    // A snapshot with the live frame buffer's set-up and no pixels yet.
    Viewable(FrameBuffer const* live, String name, FilePath path, Bitmap<RgbBytes, false> const& thumbnail);
    ~Viewable();
    Viewable(Viewable const&) = delete;
    Viewable& operator=(Viewable const&) = delete;

    String getName() const { return mName; }
    FilePath getFilePath() const { return mPath; }
    bool isLive() const noexcept { return mIsLive; }
    Bitmap<RgbBytes, false> const& thumbnail() const noexcept { return mThumbnail; }
    // The frame buffer every read-out uses.
    FrameBuffer const* shown() const noexcept { return mShown; }
    // Snapshots: the channel the read-outs use, or one of the marks; -1 before the first select.
    int resolvedChannel() const noexcept { return mResolvedChannel; }
    // Snapshots: whether the pixels are in memory.
    bool isLoaded() const noexcept;

    // Snapshots: maps the live channel to the snapshot's by name and loads the pixels when needed;
    // without `force` a snapshot of another size than the live image shows "size mismatch".
    void select(int channel, bool force);
    // Snapshots: frees the pixels.
    void deselect();

    // The bucket must not be empty. A snapshot that cannot show its channel gives black tiles with
    // the reason.
    Bitmap<RgbBytes, false> getRegionPreview(int channel, int stepX, int stepY, Flags<GetRegionFlags> flags,
                                             Bucket const& bucket) const;
    Bitmap<Rgb, false> getRegion(int channel, Flags<GetRegionFlags> flags, Bucket const& bucket) const;
    Rgb get(Pixel pixel, int channel, Flags<GetRegionFlags> flags) const;
    // The accumulated alpha over the beauty's weight; pixel rows count from the bottom.
    float getAlpha(Pixel pixel) const;

private:
    // The channel a read-out uses.
    int channelFor(int requested) const noexcept { return mIsLive ? requested : mResolvedChannel; }
    bool showsPlaceholder(int channel) const noexcept { return channel == SIZE_MISMATCH || channel == NOT_RENDERED; }

    AutoPtr<FrameBuffer> mOwn;
    FrameBuffer const* mLive;
    FrameBuffer const* mShown;
    bool mIsLive;
    FilePath mPath;
    int mResolvedChannel = -1;
    String mName;
    Bitmap<RgbBytes, false> mThumbnail;
};

} // namespace Tessra
