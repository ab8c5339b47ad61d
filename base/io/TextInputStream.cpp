/*
 * Reads lines, whole texts and numbers from a byte source in one of four encodings. The
 * constructor settles the encoding, if need be from a byte order mark, before any text is read;
 * each later call picks the matching reader by mEncoding. Lines and whole texts turn CR LF into
 * LF, whereas numbers are read as spans without that conversion. All of them advance the same
 * source, so calls of different kinds continue where the last one ended.
 */
#include "base/io/TextInputStream.h"

#include "base/io/FileInputStream.h"
#include "base/io/TextReading.h"

#include <cstring>
#include <locale>
#include <sstream>
#include <string>
#include <utility>

namespace Tessra::Io {

namespace {

// Only big-endian units have their bytes swapped; little-endian ones are taken as they come, which
// presumes a little-endian host.
ReadCharFlags lineFlags(TextEncoding const encoding) {
    return encoding == TextEncoding::Utf16BigEndian ? ReadCharFlags(ReadCharFlag::CrLfToLf) | ReadCharFlag::SwapBytes
                                                    : ReadCharFlags(ReadCharFlag::CrLfToLf);
}

// Every remaining character unit, collected until the end of the data.
template <typename T>
TextUnits<T> readAllTextData(BinaryInputStream& stream, ReadCharFlags const flags) {
    TextUnits<T> units;
    while (Optional<T> const unit = readChar<T>(stream, flags)) {
        units.push(*unit);
    }
    return units;
}

// Only the start of the span has to be a number: "12.5" read as an int gives 12. Without a span
// value stays untouched, but a failed parse may already have written to it, such as 0 for a span
// with no digits, before the exception.
template <typename T>
void parseNumber(Optional<String> const& span, T& value, char const* failure) {
    if (!span) {
        throw Exception(failure);
    }
    std::wistringstream parser(std::wstring(span->wideStr(), std::size_t(span->length())));
    // The classic locale keeps the dot as the decimal separator, whatever the program's global
    // locale is.
    parser.imbue(std::locale::classic());
    parser >> value;
    // A number outside the range of T also sets the fail state and so throws.
    if (parser.fail() || parser.bad()) {
        throw Exception(failure);
    }
}

} // namespace

TextInputStream::TextInputStream(FilePath const& path)
    : TextInputStream(AutoPtr<BinaryInputStream>(makeAutoPtr<FileInputStream>(path)), TextEncoding::Detect) {}

TextInputStream::TextInputStream(AutoPtr<BinaryInputStream> source, TextEncoding const encoding)
    : mSource(std::move(source)), mEncoding(encoding) {
    // This must precede the detection, which reads through mSource.
    throwExceptionIfNotInitialized();
    // With an encoding given by the caller, no mark is looked for, so one in the source is not
    // skipped here.
    if (mEncoding == TextEncoding::Detect) {
        detectEncoding();
    }
}

void TextInputStream::detectEncoding() {
    // Bytes missing from a short source stay zero, so such a source never matches a mark.
    unsigned char mark[3] = {};
    // A matching mark is not put back, so the text starts right after it.
    std::int64_t received = mSource->read(mark, 2);
    if (mark[0] == 0xFE && mark[1] == 0xFF) {
        mEncoding = TextEncoding::Utf16BigEndian;
        return;
    }
    if (mark[0] == 0xFF && mark[1] == 0xFE) {
        mEncoding = TextEncoding::Utf16LittleEndian;
        return;
    }
    // The two bytes may begin the longer UTF-8 mark: for EF BB BF the first read takes EF BB, and
    // only after they are put back can the second read deliver all three.
    mSource->putBack(mark, received);
    std::memset(mark, 0, sizeof(mark));
    received = mSource->read(mark, 3);
    if (mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) {
        mEncoding = TextEncoding::Utf8;
        return;
    }
    // Without a mark these bytes are text and must be read again. UTF-8 text without a mark is
    // thus handled as Ascii unless the caller names its encoding.
    mSource->putBack(mark, received);
    mEncoding = TextEncoding::Ascii;
}

Optional<String> TextInputStream::readLine() {
    throwExceptionIfNotInitialized();
    // The constructor has replaced Detect by a concrete encoding, so the default branch is not
    // expected to run.
    switch (mEncoding) {
    case TextEncoding::Ascii:
        return readLineAscii(*mSource, '\n', lineFlags(mEncoding));
    case TextEncoding::Utf8:
        return readLineUtf8(*mSource, '\n', lineFlags(mEncoding));
    case TextEncoding::Utf16LittleEndian:
    case TextEncoding::Utf16BigEndian:
        return readLineUtf16(*mSource, u'\n', lineFlags(mEncoding));
    default:
        STOP;
    }
}

String TextInputStream::readAll() {
    throwExceptionIfNotInitialized();
    switch (mEncoding) {
    case TextEncoding::Ascii: {
        TextUnits<char> units = readAllTextData<char>(*mSource, lineFlags(mEncoding));
        return decodeAscii(units);
    }
    case TextEncoding::Utf8: {
        TextUnits<char> units = readAllTextData<char>(*mSource, lineFlags(mEncoding));
        return decodeUtf8(units);
    }
    case TextEncoding::Utf16LittleEndian:
    case TextEncoding::Utf16BigEndian: {
        TextUnits<char16_t> units = readAllTextData<char16_t>(*mSource, lineFlags(mEncoding));
        return decodeUtf16(units);
    }
    default:
        STOP;
    }
}

// Does not check mSource itself; the operators that call it do so first.
Optional<String> TextInputStream::readSpanAndDecode() {
    switch (mEncoding) {
    case TextEncoding::Ascii:
        return readSpanAscii(*mSource, ReadCharFlags());
    case TextEncoding::Utf8:
        return readSpanUtf8(*mSource, ReadCharFlags());
    case TextEncoding::Utf16LittleEndian:
        return readSpanUtf16(*mSource, ReadCharFlags());
    case TextEncoding::Utf16BigEndian:
        return readSpanUtf16(*mSource, ReadCharFlags(ReadCharFlag::SwapBytes));
    default:
        STOP;
    }
}

TextInputStream& TextInputStream::operator>>(float& value) {
    throwExceptionIfNotInitialized();
    parseNumber(readSpanAndDecode(), value, "Failed to read float from the TextInputStream.");
    return *this;
}

TextInputStream& TextInputStream::operator>>(int& value) {
    throwExceptionIfNotInitialized();
    parseNumber(readSpanAndDecode(), value, "Failed to read int from the TextInputStream.");
    return *this;
}

// Guards the public reads as well as the constructor, since each goes on to dereference mSource.
void TextInputStream::throwExceptionIfNotInitialized() const {
    if (!mSource) {
        throw Exception("Using unitialized TextInputStream");
    }
}

} // namespace Tessra::Io
