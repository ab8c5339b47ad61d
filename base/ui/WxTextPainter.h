#pragma once

#include "base/text/TextPainter.h"

namespace Tessra {

// The toolkit's own text drawing, in the fonts the windows use: wxWidgets draws through its
// graphics context into a memory bitmap. Needs the display that the library's start-up opened.
TextPainter const& wxTextPainter();

} // namespace Tessra
