#pragma once

#include "base/common/Flags.h"
#include "base/common/Optional.h"
#include "base/common/Stack.h"
#include "base/io/Stream.h"
#include "base/string/String.h"

#include <cstdint>

namespace Tessra::Io {

enum class ReadCharFlag : std::uint32_t {
    // A CR unit followed by an LF unit is read as one LF.
    CrLfToLf = 1,
    // The two bytes of every 16-bit unit are swapped: big-endian UTF-16 on this little-endian host.
    SwapBytes = 2,
};

TESSRA_FLAGS_OPERATORS(ReadCharFlag)

using ReadCharFlags = Flags<ReadCharFlag>;

// Raw lines and spans: the character units as they were read, without a terminator.
template <typename T>
using TextUnits = Stack<T, HeapAllocator, int>;

namespace Detail {

inline char16_t swapBytes(char16_t const unit) {
    return char16_t((unit << 8) | (unit >> 8));
}

template <typename T>
T fromRaw(T const unit, bool const swap) {
    if constexpr (sizeof(T) == 2) {
        return swap ? T(swapBytes(unit)) : unit;
    } else {
        return unit;
    }
}

// Tab, LF, vertical tab, form feed, CR and space. One-byte units compare as signed values, so bytes
// from 128 on are never whitespace.
template <typename T>
bool isWhitespace(T const unit) {
    return (unit >= T(9) && unit <= T(13)) || unit == T(32);
}

} // namespace Detail

// One character unit; nothing at the end of the data. A 16-bit unit cut short throws.
template <typename T>
Optional<T> readChar(BinaryInputStream& stream, ReadCharFlags const flags) {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2, "character units are one or two bytes wide");
    if (stream.eof()) {
        return {};
    }
    T raw{};
    std::int64_t const received = stream.read(&raw, sizeof(T));
    if (received == 0) {
        return {};
    }
    if (received != std::int64_t(sizeof(T))) {
        throw Exception("Io::readChar() - Not enough bytes left in the binary input stream to read a character of "
                        "the width required!");
    }
    bool const swap = flags.has(ReadCharFlag::SwapBytes);
    T const unit = Detail::fromRaw(raw, swap);
    if (unit == T(13) && flags.has(ReadCharFlag::CrLfToLf)) {
        T nextRaw{};
        std::int64_t const nextReceived = stream.read(&nextRaw, sizeof(T));
        if (nextReceived == std::int64_t(sizeof(T)) && Detail::fromRaw(nextRaw, swap) == T(10)) {
            return T(10);
        }
        // The bytes go back as they came from the source, not as decoded.
        stream.putBack(&nextRaw, nextReceived);
    }
    return unit;
}

// The units up to the delimiter, which is consumed and not stored; nothing at the end of the data.
template <typename T>
Optional<TextUnits<T>> readLine(BinaryInputStream& stream, T const delimiter, ReadCharFlags const flags) {
    if (stream.eof()) {
        return {};
    }
    TextUnits<T> line;
    for (;;) {
        Optional<T> const unit = readChar<T>(stream, flags);
        if (!unit) {
            // The data ended: there is a line only when units came before the end.
            if (line.empty()) {
                return {};
            }
            return line;
        }
        if (*unit == delimiter) {
            // A delimiter always ends a line, an empty one too, even when the source has
            // already reported its end while looking ahead.
            return line;
        }
        line.push(*unit);
    }
}

// The next run of non-whitespace units; leading whitespace is skipped and one following whitespace
// unit consumed. Nothing at the end of the data.
template <typename T>
Optional<TextUnits<T>> readSpan(BinaryInputStream& stream, ReadCharFlags const flags) {
    if (stream.eof()) {
        return {};
    }
    TextUnits<T> span;
    for (;;) {
        Optional<T> const unit = readChar<T>(stream, flags);
        if (!unit) {
            break;
        }
        if (Detail::isWhitespace(*unit)) {
            if (span.empty()) {
                continue;
            }
            break;
        }
        span.push(*unit);
    }
    if (span.empty()) {
        return {};
    }
    return span;
}

// Decoders of collected units: the units are converted as one zero-terminated text, so a NUL
// inside them ends the text there.
String decodeAscii(TextUnits<char>& units);
String decodeUtf8(TextUnits<char>& units);
String decodeUtf16(TextUnits<char16_t>& units);

Optional<String> readLineAscii(BinaryInputStream& stream, char delimiter, ReadCharFlags flags);
Optional<String> readLineUtf8(BinaryInputStream& stream, char delimiter, ReadCharFlags flags);
Optional<String> readLineUtf16(BinaryInputStream& stream, char16_t delimiter, ReadCharFlags flags);

Optional<String> readSpanAscii(BinaryInputStream& stream, ReadCharFlags flags);
Optional<String> readSpanUtf8(BinaryInputStream& stream, ReadCharFlags flags);
Optional<String> readSpanUtf16(BinaryInputStream& stream, ReadCharFlags flags);

} // namespace Tessra::Io
