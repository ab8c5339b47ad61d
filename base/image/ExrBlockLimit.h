#pragma once

#include "base/common/Optional.h"
#include "base/string/String.h"

#include <OpenEXR/ImfHeader.h>

namespace Tessra::Detail {

// Why OpenEXR cannot write a scan-line file of `header` whatever its pixels; empty when it can.
// OpenEXR writes the lines in blocks (16 lines for ZIP) whose size the file and the encoder keep in
// a signed 32-bit number; a larger block is not refused by the encoder but breaks it. The block's
// size is asked of OpenEXR's core library for the header's data window, compression and channels:
// "an EXR block of 16 lines holds no more than 2147483647 bytes; this image's are 2147483648
// (8388608 x 16 pixels)".
Optional<String> exrBlockRefusal(Imf::Header const& header);

} // namespace Tessra::Detail
