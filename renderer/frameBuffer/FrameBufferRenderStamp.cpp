/*
 * Draws the render stamp's text into a bitmap for the readouts to overlay, under one lock from the
 * making of the text to the storing of the bitmap, so that the two stay a pair.
 */
#include "renderer/frameBuffer/FrameBuffer.h"

#include "renderer/frameBuffer/FontBitmaps.h"
#include "renderer/stats/Stats.h"

namespace Tessra {

void FrameBuffer::updateRenderStamp(String const& format, bool const show) {
    std::lock_guard<SimpleLock> const guard(mRenderStampMutex);
    mPostProcessing->renderStampShown.store(show, std::memory_order_relaxed);
    // Without stats the format itself becomes the text, its codes unexpanded.
    mRenderStampText = mStats ? mStats->getRenderStamp(format, false) : format;
    mFontRenderer.setBackgroundColor(Float4(0.f), 1.f);
    // A new bitmap each time: readouts still holding the previous one read it to the end.
    SharedPtr<Bitmap<float, false>> const stamp = makeSharedPtr<Bitmap<float, false>>();
    Flags<FontRendererSettings> const flags = FontRendererSettings::BACKGROUND_FULL_WIDTH |
                                              FontRendererSettings::BACKGROUND_FULL_HEIGHT |
                                              FontRendererSettings::TOP_DOWN | FontRendererSettings::FIT_TO_TEXT;
    // Drawn before the member takes it, so a stored stamp is not drawn into again.
    renderToBitmap(mFontRenderer, *stamp, mRenderStampText, Pixel(0, 0), Pixel(8, 2), flags, TextAlign2());
    mRenderStampBitmap = stamp;
}

} // namespace Tessra
