#pragma once

#include "base/text/TextPainter.h"

namespace Tessra {

// The painter that needs no display: Pango lays the text out in the user interface toolkit's
// default font, "Sans" of 10 points, at 96 dots per inch, and Cairo draws it into an image, as the
// toolkit does in its windows. Fonts are found through fontconfig.
TextPainter const& pangoTextPainter();

} // namespace Tessra
