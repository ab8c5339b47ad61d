#pragma once

#include "base/common/Object.h"
#include "base/common/SharedPtr.h"
#include "base/math/Bitmap.h"
#include "base/string/String.h"
#include "base/text/FontRenderer.h"
#include "base/thread/Lock.h"

namespace Tessra {

class Stats;

// The render stamp: a line of text made from a format by the statistics' render-stamp codes and
// rasterised into a grey bitmap (white text on black, row 0 the top of the text), which readouts
// overlay at the image's bottom-right corner.
//
// Threads: the host rebuilds it at any time (rebuilds are serialised) while readouts and dumps
// take their copies of the text and the bitmap. A published bitmap never changes: a rebuild
// publishes a new one, so that a readout that holds the old one reads it to its end.
class RenderStamp : public Noncopyable {
public:
    RenderStamp();

    // Takes the font size from the user interface's normal font (the frame's set-up).
    void fitFont();
    // The format expanded by the statistics (the format as it is without them), and its bitmap.
    void update(String const& format, Stats const* stats);
    // The text and bitmap of another stamp (a layout copy's).
    void copyFrom(RenderStamp const& other);

    // The text after expansion; empty before the first update.
    String text() const;
    // The bitmap; empty before the first update.
    SharedPtr<Bitmap<float, false> const> bitmap() const;
    // The font and colours it draws with, for reading between rebuilds.
    FontRenderer const& font() const noexcept { return mFontRenderer; }

private:
    // Serialises rebuilds; guards mText, mFontRenderer and the pointer mBitmap (readers hold it
    // only to take their copy).
    mutable SimpleLock mMutex;
    FontRenderer mFontRenderer;
    String mText;
    SharedPtr<Bitmap<float, false> const> mBitmap;
};

} // namespace Tessra
