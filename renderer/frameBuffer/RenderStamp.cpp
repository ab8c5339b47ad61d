#include "renderer/frameBuffer/RenderStamp.h"

#include "base/text/TextPainter.h"
#include "renderer/frameBuffer/FontBitmaps.h"
#include "renderer/stats/Stats.h"

#include <cmath>
#include <mutex>

namespace Tessra {

namespace {

// The stamp's font is a little smaller than the user interface's normal font.
constexpr float STAMP_FONT_SCALE = 0.889f;
// The margins around the text, in pixels: left and right, top and bottom.
constexpr int MARGIN_X = 8;
constexpr int MARGIN_Y = 2;

} // namespace

RenderStamp::RenderStamp()
    : mFontRenderer(10, FontWeight::Normal, Float4(1.f, 1.f, 1.f, 1.f), Float4(0.f, 0.f, 0.f, 0.f)) {}

void RenderStamp::fitFont() {
    std::lock_guard<SimpleLock> const guard(mMutex);
    int const pointSize = textPainter().normalPointSize();
    mFontRenderer.setFont(int(std::lround(pointSize * STAMP_FONT_SCALE)), FontWeight::Normal,
                          FontAntialiasing::Default);
}

void RenderStamp::update(String const& format, Stats const* const stats) {
    std::lock_guard<SimpleLock> const guard(mMutex);
    mText = stats ? stats->getRenderStamp(format, false) : format;
    mFontRenderer.setBackgroundColor(Float4(0.f), 1.f);
    // A new bitmap each time: readouts still holding the previous one read it to the end.
    SharedPtr<Bitmap<float, false>> const stamp = makeSharedPtr<Bitmap<float, false>>();
    Flags<FontRendererSettings> const flags = FontRendererSettings::BACKGROUND_FULL_WIDTH |
                                              FontRendererSettings::BACKGROUND_FULL_HEIGHT |
                                              FontRendererSettings::TOP_DOWN | FontRendererSettings::FIT_TO_TEXT;
    renderToBitmap(mFontRenderer, *stamp, mText, Pixel(0, 0), Pixel(MARGIN_X, MARGIN_Y), flags, TextAlign2());
    mBitmap = stamp;
}

void RenderStamp::copyFrom(RenderStamp const& other) {
    String text;
    SharedPtr<Bitmap<float, false> const> bitmap;
    {
        std::lock_guard<SimpleLock> const guard(other.mMutex);
        text = other.mText;
        bitmap = other.mBitmap;
    }
    std::lock_guard<SimpleLock> const guard(mMutex);
    mText = text;
    mBitmap = bitmap;
}

String RenderStamp::text() const {
    std::lock_guard<SimpleLock> const guard(mMutex);
    return mText;
}

SharedPtr<Bitmap<float, false> const> RenderStamp::bitmap() const {
    std::lock_guard<SimpleLock> const guard(mMutex);
    return mBitmap;
}

} // namespace Tessra
