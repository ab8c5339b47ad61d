#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "base/common/Optional.h"
#include "base/io/FilePath.h"
#include "base/io/Stream.h"
#include "base/string/String.h"

#include <cstdint>

namespace Tessra::Io {

enum class TextEncoding : std::int32_t {
    // One byte per character, each byte the code point of the same value.
    Ascii = 0,
    Utf8 = 1,
    Utf16LittleEndian = 2,
    Utf16BigEndian = 3,
    // Decided from a byte-order mark when the text stream is constructed; text without one is Ascii.
    Detect = 4,
};

// Lines, whole texts and numbers from a byte source that it owns. CR LF is read as LF.
class TextInputStream : public Noncopyable {
public:
    TextInputStream() = default;
    // Opens the file and detects its encoding from a byte-order mark.
    explicit TextInputStream(FilePath const& path);
    TextInputStream(AutoPtr<BinaryInputStream> source, TextEncoding encoding);

    TextEncoding encoding() const { return mEncoding; }

    // The next line without its LF or CR LF; nothing at the end of the data.
    Optional<String> readLine();
    // Everything that remains; empty at the end of the data.
    String readAll();

    // The next whitespace-delimited number, read in the classic "C" locale.
    TextInputStream& operator>>(float& value);
    TextInputStream& operator>>(int& value);

    void throwExceptionIfNotInitialized() const;

private:
    void detectEncoding();
    Optional<String> readSpanAndDecode();

    AutoPtr<BinaryInputStream> mSource;
    TextEncoding mEncoding = TextEncoding::Detect;
};

} // namespace Tessra::Io
