/*
 * Fills a snapshot of the render, either from a frame buffer or from image files in a directory.
 * One table ties each guide's flag to its element names, file names and members, and both loaders
 * walk it. The frame buffer path resolves every element index before it replaces a bitmap, then
 * copies the readouts in parallel. The disk path reads the files one after another and gives every
 * pixel the same sample count.
 */
#include "renderer/denoising/DenoiserInput.h"

#include "base/common/Exception.h"
#include "base/image/LoadImage.h"
#include "base/system/Resources.h"
#include "renderer/denoising/PixelRows.h"
#include "renderer/frameBuffer/FrameBuffer.h"

#include <climits>

namespace Tessra {

namespace {

// One guide: its flag, its elements and files, and its members.
struct GuideSource {
    NlmFeature flag;
    char const* element;
    char const* squaredElement;
    char const* file;
    char const* squaredFile;
    // Pointers to members let one loop fill any guide through this->*, without a branch per guide.
    Optional<NlmBitmap<Rgb>> DenoiserInput::*value;
    Optional<NlmBitmap<Rgb>> DenoiserInput::*squared;
};

// The loops in loadFromFramebuffer count to 3 and guideElements has three rows, so a further guide
// here needs both enlarged.
constexpr GuideSource GUIDES[] = {
    {NlmFeature::VISIBLE_DIFFUSE, "VisibleDiffuse", "SqrVisibleDiffuse", "/visibleDiffuse.exr",
     "/visibleDiffuseSqr.exr", &DenoiserInput::visibleDiffuse, &DenoiserInput::visibleDiffuseSqr},
    {NlmFeature::VISIBLE_NORMALS, "VisibleNormals", "SqrVisibleNormals", "/visibleNormals.exr",
     "/visibleNormalsSqr.exr", &DenoiserInput::visibleNormals, &DenoiserInput::visibleNormalsSqr},
    {NlmFeature::HYBRID, "Hybrid", "SqrHybrid", "/hybrid.exr", "/hybridSqr.exr", &DenoiserInput::hybrid,
     &DenoiserInput::hybridSqr},
};

// Negative numbers are valid readout indices here, so a missing element needs another mark:
// passing on -1 would read the beauty.
constexpr int NO_ELEMENT = INT_MAX;
constexpr int ALPHA = -2;
constexpr int BEAUTY = -1;

// The readout index of the first internal element with that name, or NO_ELEMENT.
int internalElementIndex(FrameBuffer const& frameBuffer, char const* const name) {
    int const index = frameBuffer.layout().internalElementIndex(String(name));
    return index >= 0 ? index : NO_ELEMENT;
}

// The mean of a colour's first three channels.
float mean3(Rgb const& colour) noexcept {
    Float4 const third = _mm_setr_ps(1.f / 3.f, 1.f / 3.f, 1.f / 3.f, 0.f);
    // In the mask 0x71 the 7 multiplies and adds lanes 0 to 2 and the 1 puts the sum in lane 0, so
    // the fourth lane has no effect: (0.3, 0.6, 0.9, 1) gives 0.6.
    return _mm_cvtss_f32(_mm_dp_ps(colour.toFloat4(), third, 0x71));
}

// The copy runs on the workers: each writes its own rows, so the page faults of the fresh bitmap
// are spread over them too.
NlmBitmap<Rgb> toNlmBitmap(Bitmap<Rgb, false> const& bitmap, Scheduler& scheduler) {
    NlmBitmap<Rgb> result(bitmap.size());
    forEachPixel(result.size(), scheduler, [&](std::int64_t const p) { result[p] = bitmap[p]; });
    return result;
}

NlmBitmap<Rgb> readElement(IFrameBuffer const& frameBuffer, int const element, Bucket const& region,
                           Scheduler& scheduler) {
    return toNlmBitmap(frameBuffer.getRegion(element, GetRegionFlags::PARALLEL, region), scheduler);
}

} // namespace

DenoiserInput::DenoiserInput(Bucket const& region, Flags<NlmFeature> const features)
    : region(region), features(features), samples(region.end - region.start) {}

bool DenoiserInput::loadFromFramebuffer(FrameBuffer const* const frameBuffer, Flags<NlmFeature> const which,
                                        Scheduler& scheduler) {
    int const sqrBeauty = internalElementIndex(*frameBuffer, "SqrBeauty");
    int const samplingFocus = internalElementIndex(*frameBuffer, "SamplingFocus");
    int guideElements[3][2];
    bool complete = sqrBeauty != NO_ELEMENT && samplingFocus != NO_ELEMENT;
    for (int g = 0; g < 3; ++g) {
        guideElements[g][0] = internalElementIndex(*frameBuffer, GUIDES[g].element);
        guideElements[g][1] = internalElementIndex(*frameBuffer, GUIDES[g].squaredElement);
        // A missing pair counts only when its guide is requested; the indices of the others are
        // looked up but not used.
        if (which.has(GUIDES[g].flag) && (guideElements[g][0] == NO_ELEMENT || guideElements[g][1] == NO_ELEMENT)) {
            complete = false;
        }
    }
    if (!complete) {
        return false;
    }

    // The beauty takes the mean of the alpha readout in its fourth lane as it is copied.
    Bitmap<Rgb, false> const alpha = frameBuffer->getRegion(ALPHA, GetRegionFlags::PARALLEL, region);
    Bitmap<Rgb, false> const colours = frameBuffer->getRegion(BEAUTY, GetRegionFlags::PARALLEL, region);
    NlmBitmap<Rgb> loadedBeauty(colours.size());
    forEachPixel(loadedBeauty.size(), scheduler, [&](std::int64_t const p) {
        // The whole colour goes first: copied after the alpha, it could overwrite the fourth lane.
        loadedBeauty[p] = colours[p];
        loadedBeauty[p].w = mean3(alpha[p]);
    });
    beauty = std::move(loadedBeauty);
    beautySqr = readElement(*frameBuffer, sqrBeauty, region, scheduler);
    // The element is read as a colour image and reduced to one number per pixel by averaging its
    // three channels.
    samples = loadFloatBitmap(frameBuffer, samplingFocus, scheduler);
    for (int g = 0; g < 3; ++g) {
        if (which.has(GUIDES[g].flag)) {
            (this->*GUIDES[g].value).emplace(readElement(*frameBuffer, guideElements[g][0], region, scheduler));
            (this->*GUIDES[g].squared).emplace(readElement(*frameBuffer, guideElements[g][1], region, scheduler));
        }
    }
    // `passes` stays as it was; only the disk path sets it.
    return true;
}

NlmBitmap<float> DenoiserInput::loadFloatBitmap(IFrameBuffer const* const frameBuffer, int const element,
                                                Scheduler& scheduler) const {
    Bitmap<Rgb, false> const colours = frameBuffer->getRegion(element, GetRegionFlags::PARALLEL, region);
    NlmBitmap<float> result(colours.size());
    forEachPixel(result.size(), scheduler, [&](std::int64_t const p) { result[p] = mean3(colours[p]); });
    return result;
}

bool DenoiserInput::loadFromDisk(Flags<NlmFeature> const which, String const& directory, int const passes) {
    Optional<NlmBitmap<Rgb>> loadedBeauty = loadRgbBitmap(directory + "/beauty.exr");
    Optional<NlmBitmap<Rgb>> loadedBeautySqr = loadRgbBitmap(directory + "/beautySqr.exr");
    if (!loadedBeauty || !loadedBeautySqr) {
        return false;
    }
    beauty = std::move(*loadedBeauty);
    beautySqr = std::move(*loadedBeautySqr);
    for (GuideSource const& guide : GUIDES) {
        if (!which.has(guide.flag)) {
            continue;
        }
        this->*guide.value = loadRgbBitmap(directory + guide.file);
        this->*guide.squared = loadRgbBitmap(directory + guide.squaredFile);
        // By now the beauty is already replaced, and whichever half of the pair failed is left
        // empty; `passes` and `samples` still hold their former values.
        if (!(this->*guide.value) || !(this->*guide.squared)) {
            return false;
        }
    }
    this->passes = passes;
    samples.resize(getSize());
    // No per-pixel counts are read from disk, so every pixel is taken to have had all passes: with
    // 16 passes each entry is 16.
    samples.fill(float(passes));
    return true;
}

Optional<NlmBitmap<Rgb>> DenoiserInput::loadRgbBitmap(String const& path) const {
    Pixel const size = getSize();
    try {
        // loadImage puts the picture's top row at row 0, where the frame buffer's readout has it.
        Bitmap<Rgb, true> picture;
        loadImage(FilePath(path), picture, nullptr, ImageFormat::FROM_FILE_NAME);
        // The loops index both bitmaps with the region's size, so a picture of another size must
        // not reach them.
        if (picture.size() == size) {
            NlmBitmap<Rgb> bitmap(size);
            for (int y = 0; y < size.y; ++y) {
                for (int x = 0; x < size.x; ++x) {
                    bitmap(x, y) = picture(x, y);
                }
            }
            return bitmap;
        }
    } catch (Exception const&) {
    }
    return Optional<NlmBitmap<Rgb>>();
}

} // namespace Tessra
