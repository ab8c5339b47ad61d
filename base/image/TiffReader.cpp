#include "base/common/Exception.h"
#include "base/common/Array.h"
#include "base/image/Image.h"
#include "base/io/Stream.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <limits>
#include <new>

namespace Tessra {

namespace {

// libtiff's client callbacks over the caller's stream. libtiff is C: no exception may pass through
// it, so every failure becomes libtiff's own failure value.
namespace SeekableBinaryInputStreamAdaptor {

Io::SeekableBinaryInputStream& streamOf(thandle_t const handle) {
    return *static_cast<Io::SeekableBinaryInputStream*>(handle);
}

tmsize_t tiffRead(thandle_t const handle, void* const buffer, tmsize_t const size) {
    try {
        return tmsize_t(streamOf(handle).read(buffer, size));
    } catch (Exception const&) {
        return -1;
    }
}

// Reading only: nothing is ever written.
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) {
    return -1;
}

toff_t tiffSeek(thandle_t const handle, toff_t const offset, int const whence) {
    Io::SeekOrigin origin;
    switch (whence) {
    case SEEK_SET:
        origin = Io::SeekOrigin::Begin;
        break;
    case SEEK_CUR:
        origin = Io::SeekOrigin::Current;
        break;
    case SEEK_END:
        origin = Io::SeekOrigin::End;
        break;
    default:
        return toff_t(-1);
    }
    try {
        Io::SeekableBinaryInputStream& stream = streamOf(handle);
        stream.seekg(std::int64_t(offset), origin);
        return toff_t(stream.tellg());
    } catch (Exception const&) {
        return toff_t(-1);
    }
}

int tiffClose(thandle_t) {
    return 0;
}

toff_t tiffSize(thandle_t const handle) {
    try {
        Io::SeekableBinaryInputStream& stream = streamOf(handle);
        std::int64_t const position = stream.tellg();
        stream.seekg(0, Io::SeekOrigin::End);
        std::int64_t const size = stream.tellg();
        stream.seekg(position, Io::SeekOrigin::Begin);
        return toff_t(size);
    } catch (Exception const&) {
        return 0;
    }
}

int tiffMap(thandle_t, void**, toff_t*) {
    return 0;
}

void tiffUnmap(thandle_t, void*, toff_t) {}

} // namespace SeekableBinaryInputStreamAdaptor

// Keeps libtiff's complaints about a damaged file off the console: the decoder reports its own.
int ignoreTiffMessage(TIFF*, void*, char const*, char const*, va_list) {
    return 1;
}

class TiffHandle {
public:
    explicit TiffHandle(Io::SeekableBinaryInputStream& stream) {
        TIFFOpenOptions* const options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, ignoreTiffMessage, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreTiffMessage, nullptr);
        namespace Adaptor = SeekableBinaryInputStreamAdaptor;
        mTiff = TIFFClientOpenExt("Stream", "r", &stream, Adaptor::tiffRead, Adaptor::tiffWrite, Adaptor::tiffSeek,
                                  Adaptor::tiffClose, Adaptor::tiffSize, Adaptor::tiffMap, Adaptor::tiffUnmap, options);
        TIFFOpenOptionsFree(options);
        if (!mTiff) {
            throw Exception("Failed to load TIFF image.");
        }
    }
    TiffHandle(TiffHandle const&) = delete;
    TiffHandle& operator=(TiffHandle const&) = delete;
    ~TiffHandle() { TIFFClose(mTiff); }

    TIFF* get() const noexcept { return mTiff; }

private:
    TIFF* mTiff = nullptr;
};

class RgbaImageState {
public:
    explicit RgbaImageState(TIFF* const tiff) {
        char message[1024] = {};
        // A strip or tile that fails to decode fails the picture: no half-read image is returned.
        if (!TIFFRGBAImageBegin(&mState, tiff, 1, message)) {
            throw Exception("Failed to load TIFF file: " + String(message));
        }
    }
    RgbaImageState(RgbaImageState const&) = delete;
    RgbaImageState& operator=(RgbaImageState const&) = delete;
    ~RgbaImageState() { TIFFRGBAImageEnd(&mState); }

    TIFFRGBAImage& get() noexcept { return mState; }

private:
    TIFFRGBAImage mState = {};
};

[[noreturn]] void failImageData() {
    throw Exception("Failed to load TIFF image data.");
}

// A working buffer whose size the file's header decides.
template <typename T>
Array<T, HeapAllocator, std::int64_t> makeBuffer(std::int64_t const count) {
    try {
        return Array<T, HeapAllocator, std::int64_t>(count);
    } catch (std::bad_alloc const&) {
        throw Exception("Not enough memory to load the TIFF image.");
    }
}

// Whether the 16-bit samples can be read scan line by scan line: unsigned grey or RGB in strips,
// stored top or bottom row first. Other 16-bit files go through libtiff's 8-bit raster.
bool readableAs16BitScanlines(TIFFRGBAImage const& state, TIFF* const tiff) {
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    bool const grey = state.photometric == PHOTOMETRIC_MINISBLACK && (state.samplesperpixel == 1 || state.samplesperpixel == 2);
    bool const rgb = state.photometric == PHOTOMETRIC_RGB && (state.samplesperpixel == 3 || state.samplesperpixel == 4);
    return state.bitspersample == 16 && sampleFormat == SAMPLEFORMAT_UINT && !TIFFIsTiled(tiff) && (grey || rgb) &&
           (orientation == ORIENTATION_TOPLEFT || orientation == ORIENTATION_BOTLEFT);
}

// How a 16-bit file's scan lines hold their samples, and what the image keeps of them.
struct ScanlineLayout {
    int samples;
    // 1 for grey, 3 for RGB; the sample after them is alpha, any further ones are extras.
    int colorSamples;
    bool separatePlanes;
    bool topRowFirst;
    bool keepAlpha;
    // Channels of the image's pixels: 1 (mono), 3 or 4.
    int outChannels;

    int samplesPerLine() const { return separatePlanes ? 1 : samples; }
};

ScanlineLayout scanlineLayout(TIFFRGBAImage const& state, TIFF* const tiff) {
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    std::uint16_t planarConfig = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planarConfig);
    int const samples = state.samplesperpixel;
    bool const keepAlpha = state.alpha != 0;
    int const outChannels = samples == 1 ? 1 : keepAlpha ? 4 : 3;
    return ScanlineLayout{samples,
                          samples == 1 || samples == 2 ? 1 : 3,
                          planarConfig == PLANARCONFIG_SEPARATE,
                          orientation == ORIENTATION_TOPLEFT,
                          keepAlpha,
                          outChannels};
}

// One sample of the file into its pixel: grey into every colour channel, alpha into the fourth.
// Samples past colour and alpha (unspecified extras) are not kept.
inline void storeSample(float* const pixel, int const fileSample, float const value, ScanlineLayout const& layout) {
    bool const isAlpha = fileSample == layout.colorSamples;
    if (fileSample > layout.colorSamples || (isAlpha && !layout.keepAlpha)) {
        return;
    }
    if (isAlpha) {
        pixel[3] = value;
    } else if (layout.colorSamples == 1) {
        for (int channel = 0; channel < std::min(layout.outChannels, 3); ++channel) {
            pixel[channel] = value;
        }
    } else {
        pixel[fileSample] = value;
    }
}

// One scan line of one plane (separate) or of all samples (contiguous) into its image row.
void convertScanline(std::uint16_t const* const line, float* const target, std::uint32_t const width, int const plane,
                     ScanlineLayout const& layout) {
    int const lineSamples = layout.samplesPerLine();
    for (std::uint32_t x = 0; x < width; ++x) {
        float* const pixel = target + std::int64_t(x) * layout.outChannels;
        for (int sample = 0; sample < lineSamples; ++sample) {
            float const value = line[std::int64_t(x) * lineSamples + sample] / 65535.0f;
            storeSample(pixel, layout.separatePlanes ? plane : sample, value, layout);
        }
    }
}

// Every scan line of every plane into the image's float pixels; a file stored top row first is
// flipped, as the image keeps its bottom row first.
void read16BitScanlines(TIFF* const tiff, ScanlineLayout const& layout, std::uint32_t const width,
                        std::uint32_t const height, float* const pixels) {
    std::int64_t const lineSamples = std::int64_t(width) * layout.samplesPerLine();
    if (TIFFScanlineSize64(tiff) < std::uint64_t(lineSamples) * sizeof(std::uint16_t)) {
        failImageData();
    }
    auto line = makeBuffer<std::uint16_t>(std::int64_t(TIFFScanlineSize64(tiff) / 2 + 1));
    int const planes = layout.separatePlanes ? layout.samples : 1;
    for (int plane = 0; plane < planes; ++plane) {
        for (std::uint32_t row = 0; row < height; ++row) {
            if (TIFFReadScanline(tiff, line.data(), row, std::uint16_t(plane)) < 0) {
                failImageData();
            }
            std::uint32_t const imageRow = layout.topRowFirst ? height - 1 - row : row;
            convertScanline(line.data(), pixels + std::int64_t(imageRow) * width * layout.outChannels, width, plane,
                            layout);
        }
    }
}

// libtiff's 8-bit ABGR raster into the image's 8-bit pixels of one, three or four channels.
void convertRaster(std::uint32_t const* const raster, std::int64_t const pixelCount, std::uint8_t* const pixels,
                   int const bytesPerPixel, bool const mono, bool const hasAlpha) {
    for (std::int64_t i = 0; i < pixelCount; ++i) {
        std::uint32_t const value = raster[i];
        std::uint8_t* const pixel = pixels + i * bytesPerPixel;
        pixel[0] = std::uint8_t(TIFFGetR(value));
        if (!mono) {
            pixel[1] = std::uint8_t(TIFFGetG(value));
            pixel[2] = std::uint8_t(TIFFGetB(value));
            if (hasAlpha) {
                pixel[3] = std::uint8_t(TIFFGetA(value));
            }
        }
    }
}

} // namespace

void Image::loadTiff(Io::SeekableBinaryInputStream& stream) {
    TiffHandle const tiff(stream);
    RgbaImageState rgbaState(tiff.get());
    TIFFRGBAImage& state = rgbaState.get();

    // Step 1: the size, which must fit the image's signed dimensions.
    std::uint32_t const width = state.width;
    std::uint32_t const height = state.height;
    if (width > std::uint32_t(std::numeric_limits<std::int32_t>::max()) ||
        height > std::uint32_t(std::numeric_limits<std::int32_t>::max())) {
        failImageData();
    }
    mDescriptor.width = std::int32_t(width);
    mDescriptor.height = std::int32_t(height);
    bool const hasAlpha = state.alpha != 0;

    // Step 2a: 16-bit grey or RGB keeps its precision as float pixels, read scan line by scan line.
    if (readableAs16BitScanlines(state, tiff.get())) {
        ScanlineLayout const layout = scanlineLayout(state, tiff.get());
        bool const mono = layout.outChannels == 1;
        mDescriptor.pixelFormat = mono ? PixelFormat::MONO_FLOAT : hasAlpha ? PixelFormat::RGBA_FLOAT : PixelFormat::RGB_FLOAT;
        mDescriptor.gamma = mono ? 1.0f : 2.2f;
        allocatePixels();
        read16BitScanlines(tiff.get(), layout, width, height, reinterpret_cast<float*>(mData.data()));
        return;
    }

    // Step 2b: everything else through libtiff's 8-bit raster.
    bool const grey = state.photometric == PHOTOMETRIC_MINISBLACK || state.photometric == PHOTOMETRIC_MINISWHITE;
    bool const mono = state.samplesperpixel == 1 && grey;
    mDescriptor.pixelFormat = mono ? PixelFormat::MONO_8 : hasAlpha ? PixelFormat::RGBA_8 : PixelFormat::RGB_8;
    mDescriptor.gamma = 2.2f;
    allocatePixels();
    std::int64_t const pixelCount = std::int64_t(width) * height;
    auto raster = makeBuffer<std::uint32_t>(pixelCount);
    if (!TIFFRGBAImageGet(&state, raster.data(), width, height)) {
        failImageData();
    }
    convertRaster(raster.data(), pixelCount, mData.data(), mDescriptor.pixelFormatNumberOfBytes(), mono, hasAlpha);
}

} // namespace Tessra
