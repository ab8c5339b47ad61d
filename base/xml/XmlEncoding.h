#pragma once

#include "base/io/TextInputStream.h"

#include <cstddef>
#include <cstdint>

namespace Tessra {

// The encoding to read an XML file's bytes in. A byte-order mark decides (Detect, which the text
// stream resolves from the mark). Without one, the encoding the XML declaration names decides:
// UTF-8, or one byte per character for any other name. Without either the file is UTF-8, the
// system's encoding, unless its bytes are no UTF-8 at all: such files were written one byte per
// character and are still read so.
Io::TextEncoding xmlFileEncoding(std::uint8_t const* bytes, std::size_t count);

} // namespace Tessra
