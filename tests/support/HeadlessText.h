#pragma once

#include "base/text/PangoTextPainter.h"
#include "base/text/TextPainter.h"

namespace Tessra::Testing {

// For its lifetime the library draws text with the painter it uses without a display, then with
// the painter it had: a test compares text drawn with and without a display in one process. Make
// it where no other thread draws text.
class HeadlessText {
public:
    HeadlessText() : mPrevious(&textPainter()) { installTextPainter(&pangoTextPainter()); }
    ~HeadlessText() { installTextPainter(mPrevious); }
    HeadlessText(HeadlessText const&) = delete;
    HeadlessText& operator=(HeadlessText const&) = delete;

private:
    TextPainter const* const mPrevious;
};

} // namespace Tessra::Testing
