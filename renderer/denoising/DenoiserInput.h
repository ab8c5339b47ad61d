#pragma once

#include "base/common/Flags.h"
#include "base/common/Optional.h"
#include "base/string/String.h"
#include "renderer/denoising/NlmBitmap.h"
#include "renderer/structs/Bucket.h"
#include "renderer/structs/Rgb.h"

#include <cstdint>

namespace Tessra {

class FrameBuffer;
class IFrameBuffer;
class Scheduler;

// The guide images of the non-local-means denoiser.
enum class NlmFeature : std::uint32_t {
    VISIBLE_DIFFUSE = 1,
    VISIBLE_NORMALS = 2,
    HYBRID = 4,
};

TESSRA_FLAGS_OPERATORS(NlmFeature)

// A snapshot of a render over its region for the adaptive-sampling estimators and the denoiser:
// the beauty with its alpha in the fourth lane, the mean of the squared samples, the samples per
// pixel and up to three guides with their squared twins. Every bitmap has the region's size, pixel
// (x, y) of the image at (y - start y) * width + (x - start x). A guide loaded once stays until a
// later load replaces it.
class DenoiserInput {
public:
    // `features` are the guides the owner reads; `samples` is sized to the region but not set.
    DenoiserInput(Bucket const& region, Flags<NlmFeature> features);

    // Reads the alpha, the beauty, "SqrBeauty", "SamplingFocus" and the guides in `which` over the
    // region. False, with nothing changed, when the frame buffer lacks one of those elements. The
    // copies into the bitmaps run as tasks on the scheduler; the call returns when they are done.
    bool loadFromFramebuffer(FrameBuffer const* frameBuffer, Flags<NlmFeature> which, Scheduler& scheduler);

    // The mean of the first three channels of an element over the region, computed on the scheduler.
    NlmBitmap<float> loadFloatBitmap(IFrameBuffer const* frameBuffer, int element, Scheduler& scheduler) const;

    // Reads "/beauty.exr", "/beautySqr.exr" and the files of the guides in `which` from the
    // directory, and fills `samples` with `passes`. False when a file cannot be read: the beauty
    // files are read before anything is changed; a guide pair stops at its first unreadable file.
    bool loadFromDisk(Flags<NlmFeature> which, String const& directory, int passes);

    // The image file at the path as a bitmap of the region's size; empty when the file cannot be
    // read or has another size.
    Optional<NlmBitmap<Rgb>> loadRgbBitmap(String const& path) const;

    Pixel getSize() const noexcept { return region.end - region.start; }

    Bucket const region;
    Flags<NlmFeature> const features;
    // Passes rendered so far; set by the renderer and by loadFromDisk.
    int passes = 0;
    NlmBitmap<float> samples;
    NlmBitmap<Rgb> beauty;
    NlmBitmap<Rgb> beautySqr;
    Optional<NlmBitmap<Rgb>> visibleDiffuse;
    Optional<NlmBitmap<Rgb>> visibleDiffuseSqr;
    Optional<NlmBitmap<Rgb>> visibleNormals;
    Optional<NlmBitmap<Rgb>> visibleNormalsSqr;
    Optional<NlmBitmap<Rgb>> hybrid;
    Optional<NlmBitmap<Rgb>> hybridSqr;
};

} // namespace Tessra
