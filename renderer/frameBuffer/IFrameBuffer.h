#pragma once

#include "base/common/Flags.h"
#include "base/common/Object.h"
#include "base/common/Optional.h"
#include "base/common/SharedPtr.h"
#include "base/common/Stack.h"
#include "base/io/FilePath.h"
#include "base/math/Bitmap.h"
#include "base/math/Pixel.h"
#include "base/math/RgbBytes.h"
#include "base/string/String.h"
#include "renderer/api/FbExrStats.h"
#include "renderer/renderElements/IRenderElement.h"
#include "renderer/frameBuffer/GetRegionFlags.h"
#include "renderer/structs/Bucket.h"
#include "renderer/structs/Rgb.h"

#include <cstdint>

namespace Tessra {

struct PostProcessData;

namespace Abstract {
class Settings;
}

// The host interface of a frame buffer: the store of a render's samples, one channel per render
// element, and the source of every image read from it. Element indices: -1 the beauty, -2 the
// alpha, 0 and up the host's elements (the accessors below address only those).
class IFrameBuffer : public Polymorphic {
public:
    using ExrStats = FbExrStats;

    // Rebuilds elements, channels and planes from the settings and the host's elements. With the
    // image size and the channel count unchanged the accumulated image stays.
    virtual void initFb(Abstract::Settings* settings, Stack<SharedPtr<IRenderElement>> const& elements) = 0;

    // Returns the pixels of the bucket to the state of no samples; with keepColors only the
    // weights are zeroed, so the means stay visible until the next sample replaces them.
    virtual void clearFb(Bucket bucket, bool keepColors) = 0;

    // Rebuilds the render stamp from the format and sets whether readouts overlay it.
    virtual void updateRenderStamp(String const& format, bool show) = 0;

    virtual Pixel getImageSize() const = 0;
    virtual int getNumElements() const = 0;
    virtual String const& getElementName(int element) const = 0;
    virtual bool isColorMapped(int element) const = 0;

    // One element over a bucket (a bucket of zero area is the whole image).
    virtual Bitmap<Rgb, false> getRegion(int element, Flags<GetRegionFlags> flags, Bucket const& bucket) const = 0;

    // An 8-bit preview of one element: every stepX-th column and stepY-th row of the bucket (a
    // bucket of zero area is the whole image), colour mapped through the preview table. The
    // bucket is clipped to the image; steps below 1 count as 1.
    virtual Bitmap<RgbBytes, false> getRegionPreview(int element, int stepX, int stepY, Flags<GetRegionFlags> flags,
                                                     Bucket const& bucket) const = 0;

    // Stores the data and rebuilds the colour mapping when it changed; true when the displayed
    // image changes.
    virtual bool setPostProcessData(PostProcessData const& data) = 0;
    virtual PostProcessData getPostProcessData() const = 0;

    // Writes the bucket as one multi-channel EXR file (an end of (0, 0) stands for the image
    // size). Render-stamp codes in the file name are expanded first. False on any failure.
    virtual bool dumpExr(FilePath const& path, ExrStats const& stats, Bucket const& bucket) const = 0;
    // The file dumpExr writes for `path` now: the file name with its render-stamp codes expanded
    // and made safe as one name component, the folder as given. A name without '%' and a malformed
    // code keep the path as it is.
    virtual FilePath dumpPathFor(FilePath const& path) const = 0;
    // Writes the dump to exactly `path`, no codes expanded, so that a name judged before is the
    // name written; a failed dump keeps the old file. Throws Exception naming the file and the
    // cause (the system's error text, no memory, the frame set up anew meanwhile).
    virtual void writeExrDump(FilePath const& path, ExrStats const& stats, Bucket const& bucket) const = 0;
    // Merges such a file as if its samples had been accumulated here; empty when nothing was
    // merged, and then the frame buffer is unchanged.
    virtual Optional<ExrStats> accumulateFromExr(FilePath const& path) = 0;

    // Bytes held by the frame buffer's channels and planes.
    virtual std::uint64_t getRamUsage() const = 0;
};

} // namespace Tessra
