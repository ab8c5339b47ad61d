#pragma once

#include "base/common/Array.h"
#include "base/common/Stack.h"
#include "base/image/Image.h"
#include "base/image/ImageFormat.h"
#include "base/io/FilePath.h"
#include "base/io/FileSystem.h"
#include "base/math/Pixel.h"
#include "base/string/String.h"
#include "base/thread/Lock.h"
#include "renderer/shaders/imageTexture/IImageTexture.h"
#include "renderer/shaders/imageTexture/ImageTextureObserver.h"

#include <array>
#include <atomic>

namespace Tessra {

namespace Io {
class SeekableBinaryInputStream;
namespace Abstract {
class VirtualFileSystem;
}
} // namespace Io

// Linearises an 8-bit channel: entry i is (i / 255)^2.2 to six significant digits.
extern std::array<float, 256> const GAMMA_LUT;

// One bitmap that the renderer samples: the image as the reader produced it (level 0, in the
// reader's pixel format and row order) and the chain of its mip-map levels, each half the size of
// the one before, down to 1 x 1. A texture is built once by its constructor and never reloaded;
// the texture cache hands out a fresh one when its file has changed.
//
// The levels are read without locks by every rendering thread. The time stamp and the observer
// list are guarded by the texture's own lock, the modified flag is atomic.
class ImageTexture : public IImageTexture {
public:
    // One level of the chain: rows of resolution.x pixels in the descriptor's pixel format.
    struct MipMap {
        Image::Buffer data;
        Pixel resolution;
    };

    // Loads the file. Failures of the file system and of the image reader are not thrown: their
    // text becomes the load error and the texture stays invalid.
    ImageTexture(FilePath const& path, Io::Abstract::VirtualFileSystem const& vfs);
    // Loads from a stream in the given format. An error text of the image reader becomes the load
    // error; exceptions pass to the caller. The file name stays empty and the texture never
    // reports a modification.
    ImageTexture(Io::SeekableBinaryInputStream& stream, ImageFormat format);
    ~ImageTexture() override;

    ImageTexture(ImageTexture const&) = delete;
    ImageTexture& operator=(ImageTexture const&) = delete;

    bool isValid() const override;
    void addObserver(Abstract::ImageTextureObserver& observer) const override;
    void removeObserver(Abstract::ImageTextureObserver& observer) const override;
    String getLoadErrorMessage() const override;
    Pixel resolution() const override;
    String fileName() const override;

    // Compares the file's modification time with the one read at construction (a missing time
    // counts as zero). On a difference it stores the new time, marks the texture modified and
    // tells every observer, in registration order, once.
    void checkExternalModifications();
    // Set by the first detected change of the file; never cleared.
    bool isModified() const noexcept { return mModified.load(std::memory_order_acquire); }

    // The loaded image's descriptor: before a successful load all zero with gamma 1.
    Image::Descriptor const& descriptor() const noexcept { return mDescriptor; }
    // The number of levels; 0 when loading failed.
    int levelCount() const noexcept { return mLevels.size(); }
    // Level i, 0 <= i < levelCount(); level 0 is the image as loaded.
    MipMap const& level(int i) const noexcept { return mLevels[i]; }
    // The gamma already applied to the stored pixels.
    float storedGamma() const noexcept { return mStoredGamma; }
    // The factor on the requested gamma when channel values are converted.
    float gammaFactor() const noexcept { return mGammaFactor; }

private:
    // The shared loading step of both constructors.
    void load(Io::SeekableBinaryInputStream& stream, ImageFormat format);
    // Builds levels 1 and up from level 0 with the arithmetic of the pixel format.
    void generateMipMaps();
    template <typename SourcePixel, typename ComputePixel>
    void generateMipMapChain();

    FilePath mFileName;
    Image::Descriptor mDescriptor;
    Array<MipMap> mLevels;
    String mLoadError;
    // Guards mTimeStamp and mObservers.
    mutable SimpleLock mLock;
    Io::TimeStamp mTimeStamp;
    std::atomic<bool> mModified{false};
    float mStoredGamma = 1.0f;
    float mGammaFactor = 1.0f;
    mutable Stack<Abstract::ImageTextureObserver*> mObservers;
};

} // namespace Tessra
