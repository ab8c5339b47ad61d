/*
 * Decodes and encodes images with wxWidgets' handlers, behind the ImageCodec interface. Decoding
 * wraps the caller's stream in an adaptor that wxWidgets can read and seek, loads a wxImage and
 * lends its pixels to a callback. Encoding lends the caller's pixels to a wxImage, saves it to
 * memory and copies the bytes out. Failures inside wxWidgets are reported as an Exception, and
 * stream exceptions are held back at the adaptor because they must not pass through toolkit code.
 */
#include "base/ui/WxImageCodec.h"

#include "base/common/Exception.h"
#include "base/io/Stream.h"
#include "base/ui/WxLogCapture.h"

#include <cstring>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/quantize.h>
#include <wx/stream.h>

namespace Tessra {

namespace {

constexpr int JPEG_QUALITY = 95;
constexpr int GIF_COLORS = 256;
// The start of an encoding failure's message; the toolkit's own reasons follow it.
constexpr char const* NOT_ENCODED = "the toolkit could not encode the image";

// wxWidgets' view of the caller's stream. Reads and seeks go through the stream's own hooks, so
// that wxWidgets' look-ahead buffer keeps working; a failure of the stream becomes a read error,
// never an exception inside wxWidgets.
class SeekableBinaryInputStreamAdaptor final : public wxInputStream {
public:
    explicit SeekableBinaryInputStreamAdaptor(Io::SeekableBinaryInputStream& stream) : mStream(stream) {}

    bool IsSeekable() const override { return true; }

    // Measures by seeking to the end and back: in a 500-byte stream at position 10 it returns 500
    // and leaves the position at 10.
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
        // The failure value is negative, and converting it to the unsigned size_t would announce
        // an enormous stream.
        return length == wxInvalidOffset ? 0 : size_t(length);
    }

    bool Eof() const override {
        try {
            return mStream.eof();
        } catch (Exception const&) {
            // A broken stream counts as ended, so that a loop reading up to the end stops.
            return true;
        }
    }

protected:
    size_t OnSysRead(void* const buffer, size_t const size) override {
        try {
            // A short read is normal at the end: asked for 4096 bytes with 100 left, it hands over
            // those 100, and the end-of-file state is set alongside them if the stream reports its
            // end.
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
            // Clears an end-of-file or error state left by an earlier read; if it stayed, the
            // stream would still count as failed after seeking back.
            m_lasterror = wxSTREAM_NO_ERROR;
            // The result is the absolute position, whichever origin the offset was counted from.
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
    // Borrowed, not owned: the stream must outlive the adaptor, which decode keeps only for the
    // length of one load.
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
    case ImageFormat::TGA:
        return wxBITMAP_TYPE_TGA;
    case ImageFormat::TIFF:
        return wxBITMAP_TYPE_TIFF;
    default:
        STOP;
    }
}

class WxImageCodec final : public ImageCodec {
public:
    void decode(Io::SeekableBinaryInputStream& stream, ImageFormat const format,
                Function<void(CodecPixels const&)> const& take) const override {
        // Mapped before the stream is touched, so a format outside the table reaches STOP with
        // nothing read.
        wxBitmapType const type = wxBitmapTypeOf(format);
        wxImage image;
        {
            // A file that fails to decode says so through the exception below, not in a log window.
            wxLogNull const noLog;
            SeekableBinaryInputStreamAdaptor adaptor(stream);
            // The explicit type selects one handler instead of detecting the format from the
            // content; -1 leaves the choice of image in a multi-image file to the handler.
            if (!image.LoadFile(adaptor, type, -1) || !image.IsOk()) {
                throw Exception("Failed to load image.");
            }
        }
        // The pointers lead into the local image, so `take` must copy what it wants to keep.
        // Colour and alpha are separate planes: a 2 by 2 image has 12 colour bytes and, if it has
        // alpha, 4 alpha bytes. Logging is back on here, so messages from the callback are not
        // lost.
        take(CodecPixels{image.GetWidth(), image.GetHeight(), image.GetData(),
                         image.HasAlpha() ? image.GetAlpha() : nullptr});
    }

    void encode(CodecPixels const& pixels, ImageFormat const format, Bytes& encoded) const override {
        wxBitmapType const type = wxBitmapTypeOf(format);
        // wxImage frees its buffers with free(): the caller's pixels are lent as static data,
        // which it only reads.
        wxImage image(pixels.width, pixels.height, const_cast<unsigned char*>(pixels.rgb),
                      const_cast<unsigned char*>(pixels.alpha), true);
        if (format == ImageFormat::GIF) {
            // wxWidgets writes GIF only from a palette.
            wxImage paletted;
            // The result goes to a second image because the lent pixels must not be written. The
            // flag has both the reduced pixels and their palette stored there.
            wxQuantize::Quantize(image, paletted, GIF_COLORS, nullptr, wxQUANTIZE_FILL_DESTINATION_IMAGE);
            image = paletted;
        }
        // Set for every format, though it matters only to the JPEG handler.
        image.SetOption(wxIMAGE_OPTION_QUALITY, JPEG_QUALITY);
        wxMemoryOutputStream memory;
        {
            // The handlers tell why they fail only to the log.
            WxLogCapture const reasons;
            if (!image.IsOk() || !image.SaveFile(memory, type)) {
                // Read while the capture still lives, since the messages are lost with it. They
                // follow a colon, or the message ends without one when nothing was logged.
                String const text = reasons.text();
                throw Exception(String(NOT_ENCODED) + (text.isEmpty() ? String() : String(": ") + text));
            }
        }
        wxStreamBuffer const& bytes = *memory.GetOutputStreamBuffer();
        // Reached only after a successful save, so a failed encoding leaves the caller's bytes as
        // they were. The copy is needed because the memory stream and its buffer end with this
        // call.
        encoded.resize(std::int64_t(memory.GetSize()), false);
        std::memcpy(encoded.data(), bytes.GetBufferStart(), std::size_t(encoded.size()));
    }
};

} // namespace

ImageCodec const& wxImageCodec() {
    // Made on the first call, which the language makes thread-safe, and shared by all callers; it
    // has no fields, so calls leave nothing behind in it.
    static WxImageCodec const codec;
    return codec;
}

} // namespace Tessra
