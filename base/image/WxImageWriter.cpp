#include "base/image/WxImageWriter.h"

#include "base/common/Array.h"
#include "base/common/Exception.h"
#include "base/io/FileOutputStream.h"
#include "base/io/FilePath.h"

#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/quantize.h>

#include <algorithm>
#include <cmath>

namespace Tessra::Detail {

namespace {

constexpr float ENCODING_EXPONENT = 1.0f / 2.2f;
constexpr int JPEG_QUALITY = 95;
constexpr int GIF_COLORS = 256;

struct WxFormat {
    wxBitmapType type;
    bool alpha;
};

WxFormat wxFormatOf(ImageFormat const format) {
    switch (format) {
    case ImageFormat::BMP:
        return {wxBITMAP_TYPE_BMP, false};
    case ImageFormat::PNG:
        return {wxBITMAP_TYPE_PNG, true};
    case ImageFormat::JPEG:
        return {wxBITMAP_TYPE_JPEG, false};
    case ImageFormat::GIF:
        return {wxBITMAP_TYPE_GIF, false};
    case ImageFormat::TGA:
        return {wxBITMAP_TYPE_TGA, true};
    case ImageFormat::TIFF:
        return {wxBITMAP_TYPE_TIFF, true};
    default:
        STOP;
    }
}

// A display-encoded component in [0, 1] as a byte, rounded to nearest with ties to even; NaN is 0.
std::uint8_t colorByte(float const value) {
    if (std::isnan(value)) {
        return 0;
    }
    float const clamped = std::max(std::min(value, 1.0f), 0.0f);
    return std::uint8_t(std::nearbyint(clamped * 255.0f));
}

// Alpha is truncated, not rounded, and never gamma encoded; NaN is 0.
std::uint8_t alphaByte(float const alpha) {
    float const limited = std::min(alpha, 1.0f);
    if (std::isnan(limited) || limited < 0.0f) {
        return 0;
    }
    return std::uint8_t(limited * 255.0f);
}

} // namespace

void saveWxImage(FilePath const& path, Abstract::BitmapIterator& bitmap, bool const linear, ImageFormat const format) {
    WxFormat const target = wxFormatOf(format);
    Pixel const size = bitmap.getSize();
    if (size.x <= 0 || size.y <= 0) {
        throw Exception::fileAccess(path);
    }
    std::int64_t const width = size.x;
    std::int64_t const height = size.y;

    // wxImage frees its buffers with free(): the pixels are handed over as static data it must
    // not release.
    Array<std::uint8_t, HeapAllocator, std::int64_t> rgb(width * height * 3);
    Array<std::uint8_t, HeapAllocator, std::int64_t> alpha(target.alpha ? width * height : 0);
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            float pixelAlpha = 0.0f;
            Float4 const color = bitmap.getPixel(Pixel(int(x), int(y)), pixelAlpha);
            std::int64_t const index = y * width + x;
            for (int channel = 0; channel < 3; ++channel) {
                float const value = linear ? float(std::pow(double(color[channel]), double(ENCODING_EXPONENT)))
                                           : color[channel];
                rgb[index * 3 + channel] = colorByte(value);
            }
            if (target.alpha) {
                alpha[index] = alphaByte(pixelAlpha);
            }
        }
    }

    wxImage image(size.x, size.y, rgb.data(), target.alpha ? alpha.data() : nullptr, true);
    if (format == ImageFormat::GIF) {
        // wxWidgets writes GIF only from a palette.
        wxImage paletted;
        wxQuantize::Quantize(image, paletted, GIF_COLORS, nullptr, wxQUANTIZE_FILL_DESTINATION_IMAGE);
        image = paletted;
    }
    image.SetOption(wxIMAGE_OPTION_QUALITY, JPEG_QUALITY);
    // The encoders don't report every failed write of a file stream: they fill memory, and the
    // file is written through a stream that reports each failure with its reason.
    wxMemoryOutputStream encoded;
    if (!image.IsOk() || !image.SaveFile(encoded, target.type)) {
        throw Exception::fileAccess(path);
    }
    wxStreamBuffer const& bytes = *encoded.GetOutputStreamBuffer();
    Io::FileOutputStream file(path);
    file.write(bytes.GetBufferStart(), std::int64_t(encoded.GetSize()));
    file.flush();
    file.close();
}

} // namespace Tessra::Detail
