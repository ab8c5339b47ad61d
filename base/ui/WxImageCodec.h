#pragma once

#include "base/image/ImageCodec.h"

namespace Tessra {

// The toolkit's image handlers as the process's ImageCodec: they must have been registered (the
// library's start-up does so, and installs this codec).
ImageCodec const& wxImageCodec();

} // namespace Tessra
