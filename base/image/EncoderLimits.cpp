#include "base/image/EncoderLimits.h"

#include "base/common/ScopeGuard.h"
#include "base/image/ExrWriter.h"
#include "base/string/ToStr.h"

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace Tessra {

namespace {

// The largest width and height an encoder writes, and what keeps them, with its verb.
struct SideLimits {
    std::int64_t width;
    std::int64_t height;
    char const* keeper;
};

// "<keeper> no image wider or higher than 65535 pixels; this one is 65536 x 16".
Optional<String> sideRefusal(SideLimits const& limits, Pixel const& size) {
    if (size.x <= limits.width && size.y <= limits.height) {
        return NULL_OPTIONAL;
    }
    String const sides = limits.width == limits.height ? String("wider or higher than ") + toStr(limits.width)
                                                       : String("wider than ") + toStr(limits.width) +
                                                             String(" or higher than ") + toStr(limits.height);
    return String(limits.keeper) + String(" no image ") + sides + String(" pixels; this one is ") + toStr(size.x) +
           String(" x ") + toStr(size.y);
}

// TGA and GIF keep the sides in 16 bits; the toolkit writes a larger image without a word, with a
// size that is wrong or a file that does not load.
constexpr std::int64_t SIXTEEN_BITS = 65535;

// The limits a new write structure of libpng has: the toolkit's PNG writer sets none of its own.
SideLimits pngLimits() {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return {PNG_USER_WIDTH_MAX, PNG_USER_HEIGHT_MAX, "the PNG encoder writes"};
    }
    SideLimits const limits{std::int64_t(png_get_user_width_max(png)), std::int64_t(png_get_user_height_max(png)),
                            "the PNG encoder writes"};
    png_destroy_write_struct(&png, nullptr);
    return limits;
}

// A sink for libtiff's dry run: it keeps only the length of the file written to it.
struct TiffSink {
    std::uint64_t position = 0;
    std::uint64_t end = 0;
    String failure;
};

tsize_t tiffRead(thandle_t, tdata_t, tsize_t) {
    return 0;
}

tsize_t tiffWrite(thandle_t const handle, tdata_t, tsize_t const count) {
    TiffSink& sink = *static_cast<TiffSink*>(handle);
    sink.position += std::uint64_t(count);
    sink.end = std::max(sink.end, sink.position);
    return count;
}

toff_t tiffSeek(thandle_t const handle, toff_t const offset, int const whence) {
    TiffSink& sink = *static_cast<TiffSink*>(handle);
    sink.position = whence == SEEK_SET ? offset : (whence == SEEK_CUR ? sink.position : sink.end) + offset;
    return sink.position;
}

int tiffClose(thandle_t) {
    return 0;
}

toff_t tiffSize(thandle_t const handle) {
    return static_cast<TiffSink*>(handle)->end;
}

int tiffMap(thandle_t, tdata_t*, toff_t*) {
    return 0;
}

void tiffUnmap(thandle_t, tdata_t, toff_t) {}

// The dry run's first failure is kept as the refusal's reason; nothing is printed.
int keepTiffFailure(TIFF*, void* const sink, char const*, char const* format, va_list arguments) {
    TiffSink& kept = *static_cast<TiffSink*>(sink);
    if (kept.failure.isEmpty()) {
        char text[256] = {};
        std::vsnprintf(text, sizeof(text), format, arguments);
        kept.failure = String::fromUtf8(text);
    }
    return 1;
}

int ignoreTiffWarning(TIFF*, void*, char const*, char const*, va_list) {
    return 1;
}

// The file the toolkit's TIFF writer makes of an RGBA image: classic TIFF, 8 bits a sample,
// uncompressed, in strips of libtiff's default size.
constexpr std::uint16_t TIFF_SAMPLES = 4;
constexpr std::uint16_t TIFF_BITS = 8;
// A classic TIFF file's header, which libtiff writes before the strips, and the last byte its
// 32-bit offsets reach: libtiff refuses a strip that ends past it.
constexpr std::uint64_t TIFF_HEADER = 8;
constexpr std::uint64_t TIFF_LAST_OFFSET = UINT32_MAX;
// The most bytes the dry run hands libtiff at once: it appends the writes to one strip one after
// another, as it writes the strip in one.
constexpr std::uint64_t TIFF_PIECE = 65536;

// The rows the dry run writes of a frame `height` rows high whose strips hold `rowsPerStrip` rows,
// `stripBytes` bytes: all of them, but for a frame of more strips than a classic file holds, only
// up to the first strip whose bytes alone end past its last offset. libtiff refuses that strip as
// it would in the whole frame, whose strips before it are the same, while the two 8-byte entries
// it keeps for every strip of the frame (the strips' offsets and lengths) stay bounded: strips of
// libtiff's default size are more than 4 KiB, so no more than 2^20 of them are kept.
std::uint32_t tiffDryRunRows(std::uint32_t const height, std::uint32_t const rowsPerStrip,
                             std::uint64_t const stripBytes) {
    std::uint64_t const stripsPastTheEnd = (TIFF_LAST_OFFSET - TIFF_HEADER) / stripBytes + 1;
    return std::uint32_t(std::min<std::uint64_t>(height, stripsPastTheEnd * rowsPerStrip));
}

// Writes the strips of the dry run's `rows` rows, each in pieces of the same zeros (handed on
// without being read), and closes the file with its directory; false at libtiff's first refusal.
bool writeTiffStrips(TIFF* const file, std::uint32_t const rows, std::uint32_t const rowsPerStrip) {
    std::vector<std::uint8_t> const zeros(std::size_t(std::min<std::uint64_t>(TIFF_PIECE, TIFFStripSize64(file))));
    std::uint32_t const strips = TIFFNumberOfStrips(file);
    for (std::uint32_t index = 0; index < strips; ++index) {
        std::uint64_t left = TIFFVStripSize64(file, std::min(rowsPerStrip, rows - index * rowsPerStrip));
        while (left > 0) {
            tmsize_t const piece = tmsize_t(std::min<std::uint64_t>(left, zeros.size()));
            if (TIFFWriteRawStrip(file, index, const_cast<std::uint8_t*>(zeros.data()), piece) < 0) {
                return false;
            }
            left -= std::uint64_t(piece);
        }
    }
    return TIFFWriteDirectory(file) != 0;
}

// libtiff's refusal of that file at `size`, in a dry run of its strips and directory; empty when it
// writes it.
Optional<String> tiffRefusal(Pixel const& size) {
    if (size.x <= 0 || size.y <= 0) {
        return NULL_OPTIONAL;
    }
    TiffSink sink;
    TIFFOpenOptions* const options = TIFFOpenOptionsAlloc();
    ScopeGuard const freeOptions([options] { TIFFOpenOptionsFree(options); });
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepTiffFailure, &sink);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreTiffWarning, nullptr);
    TIFF* const file = TIFFClientOpenExt("image", "w", &sink, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                                         tiffMap, tiffUnmap, options);
    if (file == nullptr) {
        return NULL_OPTIONAL;
    }
    ScopeGuard const close([file] { TIFFClose(file); });
    // Step 1: the fields the toolkit's writer sets, with the frame's size.
    std::uint16_t const extra[] = {EXTRASAMPLE_UNSPECIFIED};
    TIFFSetField(file, TIFFTAG_IMAGEWIDTH, std::uint32_t(size.x));
    TIFFSetField(file, TIFFTAG_IMAGELENGTH, std::uint32_t(size.y));
    TIFFSetField(file, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(file, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(file, TIFFTAG_SAMPLESPERPIXEL, TIFF_SAMPLES);
    TIFFSetField(file, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(file, TIFFTAG_BITSPERSAMPLE, TIFF_BITS);
    TIFFSetField(file, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(file, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(file, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(file, std::uint32_t(-1)));
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(file, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // Step 2: the rows written, of a frame whose strips a classic file cannot hold only those that
    // libtiff refuses; the strips' layout depends on the width alone.
    std::uint32_t const rows =
        tiffDryRunRows(std::uint32_t(size.y), rowsPerStrip, TIFFVStripSize64(file, rowsPerStrip));
    TIFFSetField(file, TIFFTAG_IMAGELENGTH, rows);
    if (writeTiffStrips(file, rows, rowsPerStrip)) {
        return NULL_OPTIONAL;
    }
    return String("the TIFF encoder cannot write an image of ") + toStr(size.x) + String(" x ") + toStr(size.y) +
           String(" pixels (a classic TIFF file's offsets are 32 bits): ") + sink.failure;
}

// The toolkit's BMP writer makes an uncompressed file of 24-bit rows, each padded to four bytes,
// after its two headers, and keeps the file's size (and the rows' with it) in an unsigned 32-bit
// field: a larger file gets a size that wrapped around.
constexpr std::uint64_t BMP_HEADERS = 14 + 40;
constexpr std::uint64_t BMP_PIXEL_BYTES = 3;
constexpr std::uint64_t BMP_ROW_ALIGNMENT = 4;
constexpr std::uint64_t BMP_LARGEST_FILE = UINT32_MAX;

Optional<String> bmpRefusal(Pixel const& size) {
    if (size.x <= 0 || size.y <= 0) {
        return NULL_OPTIONAL;
    }
    std::uint64_t const row =
        (std::uint64_t(size.x) * BMP_PIXEL_BYTES + BMP_ROW_ALIGNMENT - 1) / BMP_ROW_ALIGNMENT * BMP_ROW_ALIGNMENT;
    std::uint64_t const file = BMP_HEADERS + row * std::uint64_t(size.y);
    if (file <= BMP_LARGEST_FILE) {
        return NULL_OPTIONAL;
    }
    return String("a BMP file stores its size in 32 bits, at most ") + toStr(std::int64_t(BMP_LARGEST_FILE)) +
           String(" bytes; this image's file would be ") + toStr(std::int64_t(file)) + String(" bytes (") +
           toStr(size.x) + String(" x ") + toStr(size.y) + String(" pixels)");
}

} // namespace

Optional<String> encoderSizeRefusal(ImageFormat const format, Pixel const& size) {
    switch (format) {
    case ImageFormat::TGA:
        return sideRefusal({SIXTEEN_BITS, SIXTEEN_BITS, "a TGA file stores"}, size);
    case ImageFormat::GIF:
        return sideRefusal({SIXTEEN_BITS, SIXTEEN_BITS, "a GIF file stores"}, size);
    case ImageFormat::JPEG:
        return sideRefusal({JPEG_MAX_DIMENSION, JPEG_MAX_DIMENSION, "a JPEG file stores"}, size);
    case ImageFormat::PNG:
        return sideRefusal(pngLimits(), size);
    case ImageFormat::TIFF:
        return tiffRefusal(size);
    case ImageFormat::EXR:
        return Detail::exrSizeRefusal(size);
    case ImageFormat::BMP:
        return bmpRefusal(size);
    default:
        return NULL_OPTIONAL;
    }
}

} // namespace Tessra
