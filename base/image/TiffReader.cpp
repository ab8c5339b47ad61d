#include "base/common/Exception.h"
#include "base/common/Array.h"
#include "base/image/Image.h"
#include "base/io/Stream.h"

#include <tiffio.h>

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

} // namespace

void Image::loadTiff(Io::SeekableBinaryInputStream& stream) {
    TiffHandle const tiff(stream);
    RgbaImageState rgbaState(tiff.get());
    TIFFRGBAImage& state = rgbaState.get();

    std::uint32_t const width = state.width;
    std::uint32_t const height = state.height;
    if (width > std::uint32_t(std::numeric_limits<std::int32_t>::max()) ||
        height > std::uint32_t(std::numeric_limits<std::int32_t>::max())) {
        failImageData();
    }
    mDescriptor.width = std::int32_t(width);
    mDescriptor.height = std::int32_t(height);
    std::int64_t const pixelCount = std::int64_t(width) * height;
    bool const hasAlpha = state.alpha != 0;
    bool const grey = state.photometric == PHOTOMETRIC_MINISBLACK || state.photometric == PHOTOMETRIC_MINISWHITE;

    if (readableAs16BitScanlines(state, tiff.get())) {
        int const samples = state.samplesperpixel;
        int const colorSamples = samples == 1 || samples == 2 ? 1 : 3;
        bool const mono = samples == 1;
        std::uint16_t orientation = ORIENTATION_TOPLEFT;
        std::uint16_t planarConfig = PLANARCONFIG_CONTIG;
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planarConfig);
        bool const separate = planarConfig == PLANARCONFIG_SEPARATE;

        mDescriptor.pixelFormat = mono ? PixelFormat::MONO_FLOAT : hasAlpha ? PixelFormat::RGBA_FLOAT : PixelFormat::RGB_FLOAT;
        mDescriptor.gamma = mono ? 1.0f : 2.2f;
        allocatePixels();
        int const outChannels = mDescriptor.pixelFormatChannelCount();

        // One scan line of one plane (separate) or of all samples (contiguous).
        std::int64_t const lineSamples = std::int64_t(width) * (separate ? 1 : samples);
        if (TIFFScanlineSize64(tiff.get()) < std::uint64_t(lineSamples) * sizeof(std::uint16_t)) {
            failImageData();
        }
        auto line = makeBuffer<std::uint16_t>(std::int64_t(TIFFScanlineSize64(tiff.get()) / 2 + 1));
        auto* const pixels = reinterpret_cast<float*>(mData.data());
        int const planes = separate ? samples : 1;
        for (int plane = 0; plane < planes; ++plane) {
            for (std::uint32_t row = 0; row < height; ++row) {
                if (TIFFReadScanline(tiff.get(), line.data(), row, std::uint16_t(plane)) < 0) {
                    failImageData();
                }
                std::uint32_t const imageRow = orientation == ORIENTATION_TOPLEFT ? height - 1 - row : row;
                float* const target = pixels + std::int64_t(imageRow) * width * outChannels;
                for (std::uint32_t x = 0; x < width; ++x) {
                    for (int sample = 0; sample < (separate ? 1 : samples); ++sample) {
                        int const fileSample = separate ? plane : sample;
                        // Samples past colour and alpha (unspecified extras) are not kept.
                        bool const isAlpha = fileSample == colorSamples;
                        if (fileSample > colorSamples || (isAlpha && !hasAlpha)) {
                            continue;
                        }
                        float const value = line[std::int64_t(x) * (separate ? 1 : samples) + sample] / 65535.0f;
                        float* const pixel = target + std::int64_t(x) * outChannels;
                        if (isAlpha) {
                            pixel[3] = value;
                        } else if (colorSamples == 1) {
                            for (int channel = 0; channel < (mono ? 1 : 3); ++channel) {
                                pixel[channel] = value;
                            }
                        } else {
                            pixel[fileSample] = value;
                        }
                    }
                }
            }
        }
        return;
    }

    bool const mono = state.samplesperpixel == 1 && grey;
    mDescriptor.pixelFormat = mono ? PixelFormat::MONO_8 : hasAlpha ? PixelFormat::RGBA_8 : PixelFormat::RGB_8;
    mDescriptor.gamma = 2.2f;
    allocatePixels();
    auto raster = makeBuffer<std::uint32_t>(pixelCount);
    if (!TIFFRGBAImageGet(&state, raster.data(), width, height)) {
        failImageData();
    }
    int const bytesPerPixel = mDescriptor.pixelFormatNumberOfBytes();
    std::uint8_t* const pixels = mData.data();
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

} // namespace Tessra
