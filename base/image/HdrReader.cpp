/*
 * Decodes a Radiance picture from a stream into 4-byte shared-exponent pixels, bottom row first,
 * in a buffer the caller provides. The parts must be read in the file's order: the header's
 * settings up to a blank line, the resolution line, then the scan lines one after another. Each
 * scan line is unpacked into a scratch buffer, and its pixels are then scattered to their places
 * by the layout, which knows the axis order and directions. The exposure is undone in place at the
 * end, while the gamma is only reported to the caller.
 */
#include "base/image/HdrReader.h"

#include "base/common/Array.h"
#include "base/common/Exception.h"
#include "base/io/Stream.h"
#include "base/io/TextReading.h"
#include "base/string/String.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <limits>
#include <regex>

namespace Tessra {

namespace {

constexpr int BYTES_PER_PIXEL = 4;

[[noreturn]] void failCorrupted() {
    throw Exception("Not a Radiance HDR file. Corrupted data.");
}

[[noreturn]] void failResolution() {
    throw Exception("Not a Radiance HDR file. Invalid header line that specifies the image resolution.");
}

// Reads exactly count bytes; a source that ends first is a truncated file.
void readBytes(Io::BinaryInputStream& stream, std::uint8_t* const target, const std::int64_t count) {
    if (stream.read(target, count) != count) {
        throw Exception("Could not load object from the stream.");
    }
}

std::uint8_t readByte(Io::BinaryInputStream& stream) {
    std::uint8_t value = 0;
    stream >> value;
    return value;
}

// The settings of the header that the reader applies.
struct HeaderSettings {
    float exposure = 1.f;
    Optional<float> gamma;
};

HeaderSettings readHeader(Io::SeekableBinaryInputStream& stream) {
    const Optional<String> magic = Io::readLineUtf8(stream, '\n', Io::ReadCharFlags());
    if (!magic || *magic != String("#?RADIANCE")) {
        throw Exception("'#?RADIANCE' missing in the header");
    }
    HeaderSettings settings;
    while (!stream.eof()) {
        const Optional<String> line = Io::readLineUtf8(stream, '\n', Io::ReadCharFlags());
        if (!line) {
            throw Exception("Not a Radiance HDR file. Eof reached while parsing the header.");
        }
        if (line->isEmpty()) {
            break;
        }
        const int separator = line->find(String("="));
        // Lines without "=", such as plain comments, carry no setting; keys that match none of the
        // names below are passed over too.
        if (separator == String::nPos) {
            continue;
        }
        String key = line->getSubstr(0, separator);
        String value = line->getSubstr(separator + 1);
        key.trim();
        value.trim();
        if (key == String("FORMAT")) {
            if (value != String("32-bit_rle_rgbe")) {
                throw Exception(String("Unsupported Radiance HDR file format: ") + value);
            }
        } else if (key == String("GAMMA")) {
            // The picture's gamma is an exponent above 0: any other value would describe no picture.
            float const gamma = std::wcstof(value.wideStr(), nullptr);
            // Text that holds no number gives 0 from wcstof, so it is refused here as well.
            if (!(std::isfinite(gamma) && gamma > 0.f)) {
                throw Exception(String("The header's GAMMA \"") + value + String("\" is no number above 0"));
            }
            settings.gamma = gamma;
        } else if (key == String("EXPOSURE")) {
            // Exposures accumulate: lines with 2 and 4 make 8. Text that holds no number makes the
            // product 0, for which the pixels are later left as stored.
            settings.exposure *= std::wcstof(value.wideStr(), nullptr);
        }
    }
    return settings;
}

// How the scan lines of a picture map onto the rows (counted from the bottom) and columns.
struct Layout {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // True when the resolution line names X first: each scan line is then a column of the picture.
    bool xMajor = false;
    bool firstReversed = false;
    bool secondReversed = false;

    std::int32_t scanLineCount() const { return xMajor ? width : height; }
    std::int32_t scanLineLength() const { return xMajor ? height : width; }

    // The offset, in pixels, of pixel i of scan line k.
    std::int64_t pixelIndex(const std::int32_t k, const std::int32_t i) const {
        const std::int32_t first = firstReversed ? scanLineCount() - 1 - k : k;
        const std::int32_t second = secondReversed ? scanLineLength() - 1 - i : i;
        return xMajor ? std::int64_t(second) * width + first : std::int64_t(first) * width + second;
    }
};

// A size of the resolution line: decimal digits that must fit the descriptor's signed 32 bits.
std::int32_t parseSize(const std::string& digits) {
    std::int64_t value = 0;
    for (const char digit : digits) {
        // The limit is tested after each digit, so the value entering this step is below 2^31 and
        // the 64-bit product can't overflow.
        value = value * 10 + (digit - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) {
            failResolution();
        }
    }
    return std::int32_t(value);
}

Layout readResolution(Io::SeekableBinaryInputStream& stream) {
    const Optional<String> line = Io::readLineUtf8(stream, '\n', Io::ReadCharFlags());
    if (!line || line->isEmpty()) {
        throw Exception("Not a Radiance HDR file. Invalid header.");
    }
    // The longest line that can pass: two signed axes and two sizes of at most ten digits. Longer
    // lines are refused before the expression sees them, whose matcher recurses per character.
    constexpr int LONGEST_RESOLUTION_LINE = 27;
    if (line->length() > LONGEST_RESOLUTION_LINE) {
        failResolution();
    }
    static const std::regex pattern("([+,-])([X,Y]) ([1-9][0-9]*) ([+,-])([X,Y]) ([1-9][0-9]*)",
                                    std::regex::ECMAScript);
    const std::string text(line->asciiStr());
    std::smatch match;
    if (!std::regex_match(text, match, pattern)) {
        failResolution();
    }
    Layout layout;
    layout.firstReversed = match[1].str() == "-";
    layout.xMajor = match[2].str() == "X";
    layout.secondReversed = match[4].str() == "-";
    // The pattern wants a first digit from 1 to 9, so both sizes are at least 1.
    const std::int32_t first = parseSize(match[3].str());
    const std::int32_t second = parseSize(match[6].str());
    layout.width = layout.xMajor ? first : second;
    layout.height = layout.xMajor ? second : first;
    // The byte count of the picture must be a 64-bit count.
    if (std::int64_t(layout.width) * layout.height > std::numeric_limits<std::int64_t>::max() / BYTES_PER_PIXEL) {
        // The product of two 31-bit sizes fits 64 bits, but four times it may not: 2147483647
        // squared is about 4.6e18, above the limit of about 2.3e18.
        failResolution();
    }
    return layout;
}

// Components in the order red, green, blue, exponent, each as runs and literals.
void readRunLengthScanLine(Io::BinaryInputStream& stream, std::uint8_t* const scanLine, const std::int32_t length) {
    // Each component comes for the whole line before the next one starts, and is interleaved on
    // the way in: blue (component 2) of pixel 5 goes to byte 5 * 4 + 2 = 22.
    for (int component = 0; component < BYTES_PER_PIXEL; ++component) {
        std::int32_t position = 0;
        while (position < length) {
            const std::uint8_t count = readByte(stream);
            // A count of 131 repeats the next byte 3 times; a count of 5 is followed by 5 literal
            // bytes. Neither may reach past the line's end, which would write outside the buffer.
            if (count > 128) {
                const std::int32_t run = count - 128;
                if (run > length - position) {
                    failCorrupted();
                }
                const std::uint8_t value = readByte(stream);
                for (std::int32_t i = 0; i < run; ++i) {
                    scanLine[std::int64_t(position + i) * BYTES_PER_PIXEL + component] = value;
                }
                position += run;
            } else {
                if (count > length - position) {
                    failCorrupted();
                }
                std::uint8_t literal[128];
                readBytes(stream, literal, count);
                for (std::int32_t i = 0; i < count; ++i) {
                    scanLine[std::int64_t(position + i) * BYTES_PER_PIXEL + component] = literal[i];
                }
                position += count;
            }
        }
    }
}

// Plain 4-byte pixels; a pixel (1, 1, 1, n) repeats the previous one n << shift times, the shift
// growing by 8 with each consecutive repeat pixel.
void readFlatScanLine(Io::BinaryInputStream& stream, std::uint8_t* const scanLine, const std::int32_t length) {
    // A count shifted this far exceeds any scan line; the shift stops growing there.
    constexpr int SHIFT_LIMIT = 32;
    int shift = 0;
    std::int64_t position = 0;
    while (position < length) {
        std::uint8_t pixel[BYTES_PER_PIXEL];
        readBytes(stream, pixel, BYTES_PER_PIXEL);
        if (pixel[0] == 1 && pixel[1] == 1 && pixel[2] == 1) {
            // A repeat needs a pixel before it; at the start of the line `previous` would point
            // ahead of the buffer.
            if (position == 0) {
                failCorrupted();
            }
            if (pixel[3] != 0) {
                // Repeat pixels with 44 and then 1 stand for 44 + (1 << 8) = 300 copies. The shift
                // is tested first, so at most 255 << 24 is formed, which 64 bits hold.
                if (shift >= SHIFT_LIMIT || (std::int64_t(pixel[3]) << shift) > length - position) {
                    failCorrupted();
                }
                const std::int64_t count = std::int64_t(pixel[3]) << shift;
                std::uint8_t* const previous = scanLine + (position - 1) * BYTES_PER_PIXEL;
                for (std::int64_t i = 0; i < count; ++i) {
                    // The source stays at the last real pixel while the target moves on, so the
                    // two never overlap, as memcpy requires.
                    std::memcpy(previous + (i + 1) * BYTES_PER_PIXEL, previous, BYTES_PER_PIXEL);
                }
                position += count;
            }
            // A repeat pixel with a count of 0 copies nothing but still raises the shift for the
            // next one.
            shift = std::min(shift + 8, SHIFT_LIMIT);
        } else {
            std::memcpy(scanLine + position * BYTES_PER_PIXEL, pixel, BYTES_PER_PIXEL);
            ++position;
            shift = 0;
        }
    }
}

void readScanLine(Io::SeekableBinaryInputStream& stream, std::uint8_t* const scanLine, const std::int32_t length) {
    const std::int64_t start = stream.tellg();
    const std::uint8_t first = readByte(stream);
    const std::uint8_t second = readByte(stream);
    // Two bytes of 2 announce run-length data, followed by the length, high byte first: 2, 2, 2,
    // 128 is a line of 640 pixels. Other bytes are already the first pixel, so the stream goes
    // back to `start` before the flat reading.
    if (first == 2 && second == 2) {
        const std::uint8_t high = readByte(stream);
        const std::uint8_t low = readByte(stream);
        if (((std::int32_t(high) << 8) | low) != length) {
            failCorrupted();
        }
        readRunLengthScanLine(stream, scanLine, length);
    } else {
        stream.seekg(start, Io::SeekOrigin::Begin);
        readFlatScanLine(stream, scanLine, length);
    }
}

// Rescales one shared-exponent pixel by factor and encodes it again.
void rescalePixel(std::uint8_t* const pixel, const float factor) {
    float colour[3] = {0.f, 0.f, 0.f};
    if (pixel[3] != 0) {
        // The exponent is stored with 128 added, and 8 more turn the byte into a fraction of 256.
        // With exponent byte 129 the scale is 1/128, so a component of 128 means 128.5 / 128,
        // about 1.004; the added half is the middle of the step that truncation leaves.
        const float scale = std::ldexp(1.f, int(pixel[3]) - 136);
        for (int c = 0; c < 3; ++c) {
            colour[c] = (float(pixel[c]) + 0.5f) * scale * factor;
        }
    }
    const float largest = std::max(std::max(colour[0], colour[1]), colour[2]);
    // Such a pixel is stored as black, four zero bytes; this also keeps a zero out of the division
    // below.
    if (double(largest) <= 1e-32) {
        std::memset(pixel, 0, BYTES_PER_PIXEL);
        return;
    }
    int exponent = 0;
    const double mantissa = std::frexp(double(largest), &exponent);
    // frexp's mantissa is below 1 and the constant just short of 256, so the largest component
    // truncates to at most 255 and doesn't wrap to 0. With a factor of 0.5, bytes 128 and 129
    // (component and exponent) come out as 128 and 128: only the exponent drops.
    const float s = float(mantissa * 255.99989318847656 / double(largest));
    for (int c = 0; c < 3; ++c) {
        pixel[c] = colour[c] > 0.f ? std::uint8_t(std::int64_t(std::trunc(colour[c] * s)) & 0xFF) : 0;
    }
    pixel[3] = std::uint8_t((exponent + 128) & 0xFF);
}

} // namespace

RadianceHdrInfo readRadianceHdr(Io::SeekableBinaryInputStream& stream,
                                Function<std::uint8_t*(std::int64_t byteCount)> const& allocatePixels) {
    const HeaderSettings settings = readHeader(stream);
    const Layout layout = readResolution(stream);

    const std::int64_t pixelCount = std::int64_t(layout.width) * layout.height;
    // The caller's buffer is asked for once, after the header and the size have passed, and must
    // hold four bytes for each pixel.
    std::uint8_t* const pixels = allocatePixels(pixelCount * BYTES_PER_PIXEL);
    const std::int32_t length = layout.scanLineLength();
    // Repeats copy the pixel before them in file order, which in the picture may lie to the right
    // or in another row, so a line is unpacked here first.
    Array<std::uint8_t, HeapAllocator, std::int64_t> scanLine(std::int64_t(length) * BYTES_PER_PIXEL);
    for (std::int32_t k = 0; k < layout.scanLineCount(); ++k) {
        readScanLine(stream, scanLine.data(), length);
        for (std::int32_t i = 0; i < length; ++i) {
            std::memcpy(pixels + layout.pixelIndex(k, i) * BYTES_PER_PIXEL,
                        scanLine.data() + std::int64_t(i) * BYTES_PER_PIXEL, BYTES_PER_PIXEL);
        }
    }

    // The stored values include the exposure, so EXPOSURE 2 gives a factor of 0.5. At 1 the bytes
    // stay exact, without a round of decoding and encoding; a product of 0, below 0 or NaN fails
    // the first test and changes nothing.
    if (settings.exposure > 0.f && settings.exposure != 1.f) {
        const float factor = 1.f / settings.exposure;
        for (std::int64_t p = 0; p < pixelCount; ++p) {
            rescalePixel(pixels + p * BYTES_PER_PIXEL, factor);
        }
    }

    RadianceHdrInfo info;
    info.width = layout.width;
    info.height = layout.height;
    info.gamma = settings.gamma;
    return info;
}

} // namespace Tessra
