#include "base/common/Exception.h"
#include "base/image/Image.h"
#include "base/io/Stream.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/stream.h>

#include <cstring>

namespace Tessra {

namespace {

// wxWidgets' view of the caller's stream. Reads and seeks go through the stream's own hooks, so
// that wxWidgets' look-ahead buffer keeps working; a failure of the stream becomes a read error,
// never an exception inside wxWidgets.
class SeekableBinaryInputStreamAdaptor final : public wxInputStream {
public:
    explicit SeekableBinaryInputStreamAdaptor(Io::SeekableBinaryInputStream& stream) : mStream(stream) {}

    bool IsSeekable() const override { return true; }

    wxFileOffset GetLength() const override {
        try {
            std::int64_t const position = mStream.tellg();
            mStream.seekg(0, Io::SeekOrigin::End);
            std::int64_t const size = mStream.tellg();
            mStream.seekg(position, Io::SeekOrigin::Begin);
            return size;
        } catch (Exception const&) {
            return wxInvalidOffset;
        }
    }

    size_t GetSize() const override {
        wxFileOffset const length = GetLength();
        return length == wxInvalidOffset ? 0 : size_t(length);
    }

    bool Eof() const override {
        try {
            return mStream.eof();
        } catch (Exception const&) {
            return true;
        }
    }

protected:
    size_t OnSysRead(void* const buffer, size_t const size) override {
        try {
            std::int64_t const arrived = mStream.read(buffer, std::int64_t(size));
            if (mStream.eof()) {
                m_lasterror = wxSTREAM_EOF;
            }
            return size_t(arrived);
        } catch (Exception const&) {
            m_lasterror = wxSTREAM_READ_ERROR;
            return 0;
        }
    }

    wxFileOffset OnSysSeek(wxFileOffset const position, wxSeekMode const mode) override {
        Io::SeekOrigin origin;
        switch (mode) {
        case wxFromStart:
            origin = Io::SeekOrigin::Begin;
            break;
        case wxFromCurrent:
            origin = Io::SeekOrigin::Current;
            break;
        case wxFromEnd:
            origin = Io::SeekOrigin::End;
            break;
        default:
            STOP;
        }
        try {
            mStream.seekg(position, origin);
            m_lasterror = wxSTREAM_NO_ERROR;
            return mStream.tellg();
        } catch (Exception const&) {
            m_lasterror = wxSTREAM_READ_ERROR;
            return wxInvalidOffset;
        }
    }

    wxFileOffset OnSysTell() const override {
        try {
            return mStream.tellg();
        } catch (Exception const&) {
            return wxInvalidOffset;
        }
    }

private:
    Io::SeekableBinaryInputStream& mStream;
};

wxBitmapType wxBitmapTypeOf(ImageFormat const format) {
    switch (format) {
    case ImageFormat::BMP:
        return wxBITMAP_TYPE_BMP;
    case ImageFormat::PNG:
        return wxBITMAP_TYPE_PNG;
    case ImageFormat::JPEG:
        return wxBITMAP_TYPE_JPEG;
    case ImageFormat::GIF:
        return wxBITMAP_TYPE_GIF;
    default:
        STOP;
    }
}

bool allPixelsGrey(unsigned char const* const rgb, std::int64_t const pixelCount) {
    for (std::int64_t i = 0; i < pixelCount; ++i) {
        unsigned char const* const pixel = rgb + i * 3;
        if (pixel[0] != pixel[1] || pixel[1] != pixel[2]) {
            return false;
        }
    }
    return true;
}

} // namespace

void Image::loadWxImage(Io::SeekableBinaryInputStream& stream, ImageFormat const format) {
    wxBitmapType const type = wxBitmapTypeOf(format);
    wxImage image;
    {
        // A file that fails to decode says so through the exception below, not in a log window.
        wxLogNull const noLog;
        SeekableBinaryInputStreamAdaptor adaptor(stream);
        if (!image.LoadFile(adaptor, type, -1) || !image.IsOk()) {
            throw Exception("Failed to load image.");
        }
    }

    int const width = image.GetWidth();
    int const height = image.GetHeight();
    std::int64_t const pixelCount = std::int64_t(width) * height;
    unsigned char const* const rgb = image.GetData();
    unsigned char const* const alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;

    mDescriptor.width = width;
    mDescriptor.height = height;
    mDescriptor.gamma = 2.2f;
    mDescriptor.pixelFormat = alpha ? PixelFormat::RGBA_8
                              : allPixelsGrey(rgb, pixelCount) ? PixelFormat::MONO_8
                                                               : PixelFormat::RGB_8;
    allocatePixels();

    int const bytesPerPixel = mDescriptor.pixelFormatNumberOfBytes();
    for (int row = 0; row < height; ++row) {
        std::int64_t const sourceRow = std::int64_t(height - 1 - row) * width;
        std::uint8_t* const target = mData.data() + std::int64_t(row) * width * bytesPerPixel;
        if (bytesPerPixel == 3) {
            std::memcpy(target, rgb + sourceRow * 3, std::size_t(width) * 3);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            unsigned char const* const source = rgb + (sourceRow + x) * 3;
            std::uint8_t* const pixel = target + std::int64_t(x) * bytesPerPixel;
            pixel[0] = source[0];
            if (alpha) {
                pixel[1] = source[1];
                pixel[2] = source[2];
                pixel[3] = alpha[sourceRow + x];
            }
        }
    }
}

} // namespace Tessra
