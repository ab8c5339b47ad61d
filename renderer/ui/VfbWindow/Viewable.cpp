/*
 * Gives the frame-buffer window one way to read pixels, whether they come from the live frame
 * buffer or from a stored snapshot. The live kind reads straight from the buffer it was given. A
 * snapshot starts with only a layout; select() maps the wanted channel onto it and reads its file,
 * and deselect() frees the pixels again. The readers at the end follow the channel select()
 * resolved and return a placeholder or zeros where there is nothing to show.
 */
#include "renderer/ui/VfbWindow/Viewable.h"

#include "renderer/frameBuffer/FontBitmaps.h"
#include "renderer/frameBuffer/FrameBuffer.h"

#include <algorithm>

namespace Tessra {

namespace {

// The placeholder's text: white on black in the renderer's font, 8 pixels of margin left and right
// and 4 above and below, tiled from the top-left corner as displayed.
constexpr int PLACEHOLDER_FONT_SIZE = 10;
constexpr Pixel PLACEHOLDER_MARGIN(8, 4);
Flags<FontRendererSettings> const PLACEHOLDER_SETTINGS = FontRendererSettings::BACKGROUND_FULL_WIDTH |
                                                         FontRendererSettings::BACKGROUND_FULL_HEIGHT |
                                                         FontRendererSettings::REPEAT;

Float4 const WHITE(1.f, 1.f, 1.f, 1.f);
Float4 const BLACK(0.f, 0.f, 0.f, 1.f);

} // namespace

Viewable::Viewable(FrameBuffer const* const live) : mLive(live), mShown(live), mIsLive(true), mName("Current VFB") {}

// `live` must not be null and is not owned: select() still compares against it, so it has to
// outlive the snapshot. mShown takes its pointer from mOwn, so mOwn has to be declared first in
// the class.
Viewable::Viewable(FrameBuffer const* const live, String name, FilePath path, Bitmap<RgbBytes, false> const& thumbnail)
    : mOwn(FrameBuffer::layoutCopy(*live)),
      mLive(live),
      mShown(mOwn.get()),
      mIsLive(false),
      mPath(std::move(path)),
      mName(std::move(name)),
      mThumbnail(thumbnail) {}

Viewable::~Viewable() = default;

// Also false for the live kind, which has no mOwn.
bool Viewable::isLoaded() const noexcept {
    return mOwn && mOwn->planesAllocated();
}

void Viewable::select(int const channel, bool const force) {
    if (mIsLive) {
        return;
    }
    FrameBuffer& own = *mOwn;
    // The snapshot keeps the layout it was made with while the live buffer may differ by now.
    // `force` skips this check; without it a mismatch returns before the file is touched.
    if (!force && own.getImageSize() != mLive->getImageSize()) {
        mResolvedChannel = SIZE_MISMATCH;
        return;
    }
    // Step 1: the live channel mapped onto the snapshot's elements by name.
    if (channel == -1 || channel == -2) {
        mResolvedChannel = channel;
    } else {
        mResolvedChannel = NOT_RENDERED;
        int const count = own.getNumElements();
        if (channel >= 0 && channel < count && channel < mLive->getNumElements()) {
            // Element indices can differ between the two buffers, so the name decides: live
            // channel 2 found as the snapshot's element 0 resolves to 0. With duplicate names the
            // first one wins.
            String const& wanted = mLive->getElementName(channel);
            for (int i = 0; i < count; ++i) {
                if (own.getElementName(i) == wanted) {
                    mResolvedChannel = i;
                    break;
                }
            }
        }
    }
    // Once loaded, a change of channel only remaps the index; the file is read again only after
    // the planes were released.
    if (isLoaded() || mResolvedChannel == NOT_RENDERED) {
        return;
    }
    // Step 2: the pixels, read synchronously from the file into zeroed planes. A failed load
    // frees them again, so that the next select tries the file anew.
    own.allocatePlanes();
    if (!own.accumulateFromExr(FilePath(mPath.nativeStr()))) {
        own.releasePlanes();
        mResolvedChannel = NOT_RENDERED;
    }
}

// mResolvedChannel stays as it was; the next select() sets it anew.
void Viewable::deselect() {
    if (!mIsLive) {
        mOwn->releasePlanes();
    }
}

Bitmap<RgbBytes, false> Viewable::getRegionPreview(int const channel, int const stepX, int const stepY,
                                                   Flags<GetRegionFlags> const flags, Bucket const& bucket) const {
    int const used = channelFor(channel);
    if (!showsPlaceholder(used)) {
        return mShown->getRegionPreview(used, stepX, stepY, flags, bucket);
    }
    int const w = bucket.end.x - bucket.start.x;
    int const h = bucket.end.y - bucket.start.y;
    // The step is held between 1 and the bucket's size, which avoids a division by zero and keeps
    // at least one pixel for a non-empty bucket: width 100 gives 25 pixels at step 4 and 1 pixel
    // at step 200.
    Bitmap<RgbBytes, false> placeholder(
        Pixel(w / std::max(std::min(stepX, w), 1), h / std::max(std::min(stepY, h), 1)));
    std::fill(placeholder.data(), placeholder.data() + placeholder.pixelCount(), RgbBytes{});
    FontRenderer renderer(PLACEHOLDER_FONT_SIZE, FontWeight::Normal, WHITE, BLACK);
    renderer.setBackgroundColor(BLACK, 1.f);
    renderer.setTextColor(WHITE, 1.f);
    renderer.setFont(PLACEHOLDER_FONT_SIZE, FontWeight::Normal, FontAntialiasing::None);
    // A failed load also reads "not rendered", since select() stores NOT_RENDERED for it.
    renderToBitmap(renderer, placeholder, used == SIZE_MISMATCH ? "size mismatch" : "not rendered", Pixel::ZERO,
                   PLACEHOLDER_MARGIN, PLACEHOLDER_SETTINGS, TextAlign2());
    return placeholder;
}

Bitmap<Rgb, false> Viewable::getRegion(int const channel, Flags<GetRegionFlags> const flags,
                                       Bucket const& bucket) const {
    int const used = channelFor(channel);
    if (!showsPlaceholder(used)) {
        return mShown->getRegion(used, flags, bucket);
    }
    // Full bucket size and no text, unlike the preview, so that callers reading actual pixel
    // values get plain zeros.
    Bitmap<Rgb, false> zeros(Pixel(bucket.end.x - bucket.start.x, bucket.end.y - bucket.start.y));
    std::fill(zeros.data(), zeros.data() + zeros.pixelCount(), Rgb());
    return zeros;
}

Rgb Viewable::get(Pixel const pixel, int const channel, Flags<GetRegionFlags> const flags) const {
    int const used = channelFor(channel);
    if (showsPlaceholder(used)) {
        return Rgb();
    }
    return mShown->get(pixel, used, flags);
}

float Viewable::getAlpha(Pixel const pixel) const {
    // There is no channel argument here, so the check is made with -1.
    if (showsPlaceholder(channelFor(-1))) {
        return 0.f;
    }
    return mShown->alphaAt(pixel);
}

} // namespace Tessra
