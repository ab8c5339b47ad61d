/*
 * Builds small pictures in memory for the image tests and decodes them again through the library's
 * Image class. Each builder takes plain sample values with the top row first, has a real encoder
 * write them, and returns the finished file as bytes. The EXR builder writes into an in-memory
 * stream, the TIFF builder goes through a temporary file, and the wxWidgets builder uses a memory
 * stream of that library. The builders do not check array sizes against the picture's size, so
 * callers must pass arrays that match.
 */
#pragma once

// Test pictures made on the spot: EXR through OpenEXR, TIFF through libtiff, the wxWidgets formats
// through wxWidgets, TGA by hand.

#include "base/image/Image.h"
#include "base/image/ImageLoader.h"
#include "base/io/MemoryInputStream.h"
#include "tests/support/TemporaryFolder.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfTiledOutputFile.h>
#include <tiffio.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/quantize.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tessra::Testing {

using Bytes = std::vector<std::uint8_t>;

// Goes through the Image constructor, so undecodable bytes end in an exception; makeImage is the
// way to get an error value instead.
inline Image decode(Bytes const& bytes, ImageFormat const format) {
    Io::MemoryInputStream stream(bytes.data(), std::int64_t(bytes.size()));
    return Image(stream, format);
}

// Copies by iterator range, so zero bytes inside the text are kept.
inline Bytes bytesOf(std::string const& text) {
    return Bytes(text.begin(), text.end());
}

// --- EXR ---

class MemoryExrStream final : public Imf::OStream {
public:
    MemoryExrStream() : Imf::OStream("memory") {}
    // Writes at the current position and grows the buffer only when needed. With 100 bytes stored,
    // seeking to 20 and writing 8 replaces bytes 20 to 27 and leaves the size at 100. OpenEXR
    // relies on this when it goes back to fill in its offset table.
    void write(char const c[], int const n) override {
        if (mBytes.size() < mPosition + n) {
            mBytes.resize(mPosition + n);
        }
        std::memcpy(mBytes.data() + mPosition, c, std::size_t(n));
        mPosition += std::uint64_t(n);
    }
    std::uint64_t tellp() override { return mPosition; }
    void seekp(std::uint64_t const position) override { mPosition = position; }
    Bytes const& bytes() const { return mBytes; }

private:
    Bytes mBytes;
    std::uint64_t mPosition = 0;
};

// One channel's samples, row by row from the top, for every pixel of the data window.
struct ExrChannel {
    std::string name;
    // Must hold width x height values, as makeExr derives its strides from the layout alone.
    std::vector<float> values;
};

struct ExrLayout {
    int width = 1;
    int height = 1;
    // The data window's top-left corner; the display window is always (0, 0) to (width - 1, height - 1).
    int originX = 0;
    int originY = 0;
    Imf::LineOrder lineOrder = Imf::INCREASING_Y;
    // Written as 4 x 4 tiles when set (random line order needs tiles).
    bool tiled = false;
};

inline Bytes makeExr(ExrLayout const& layout, std::vector<ExrChannel> const& channels) {
    Imath::Box2i const display(Imath::V2i(0, 0), Imath::V2i(layout.width - 1, layout.height - 1));
    // Both corners are inclusive: width 8 with originX 2 covers x from 2 to 9.
    Imath::Box2i const data(Imath::V2i(layout.originX, layout.originY),
                            Imath::V2i(layout.originX + layout.width - 1, layout.originY + layout.height - 1));
    Imf::Header header(display, data);
    header.lineOrder() = layout.lineOrder;
    Imf::FrameBuffer frameBuffer;
    for (ExrChannel const& channel : channels) {
        header.channels().insert(channel.name, Imf::Channel(Imf::FLOAT));
        // Slice::Make takes the address of the data window's first sample and shifts it for the
        // origin itself. The slice keeps only the pointer, so the values must stay alive until the
        // pixels are written.
        frameBuffer.insert(channel.name, Imf::Slice::Make(Imf::FLOAT, channel.values.data(), data, sizeof(float),
                                                          sizeof(float) * std::size_t(layout.width)));
    }
    // Declared outside the branches because the file objects write to it until they are destroyed.
    // Their destructors complete the offset table, so the bytes may be read only after the branch
    // has closed.
    MemoryExrStream stream;
    if (layout.tiled) {
        header.setTileDescription(Imf::TileDescription(4, 4, Imf::ONE_LEVEL));
        Imf::TiledOutputFile file(stream, header);
        file.setFrameBuffer(frameBuffer);
        // The tile ranges are inclusive; an 8 x 8 picture has tiles 0 to 1 in each direction.
        file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
    } else {
        Imf::OutputFile file(stream, header);
        file.setFrameBuffer(frameBuffer);
        file.writePixels(layout.height);
    }
    return stream.bytes();
}

// --- TIFF ---

struct TiffLayout {
    int width = 1;
    int height = 1;
    // Counts every sample of a pixel, alpha included: RGB with alpha needs 4 here as well as the
    // alpha flag.
    int samples = 3;
    int bits = 8;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    bool alpha = false;
};

// `samples` holds width x height x samples values, rows from the top, of `bits` bits each.
inline Bytes makeTiff(TiffLayout const& layout, std::vector<std::uint16_t> const& samples) {
    // Has to outlive the reading of the file at the end of the function.
    TemporaryFolder const folder;
    std::string const path = folder.file("picture.tif");
    TIFF* const tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(layout.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(layout.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(layout.samples));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(layout.bits));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Two rows a strip make taller pictures span several strips: 5 rows give three, the last with
    // a single row.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t(2));
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        // Entry i is the red of intensity i.
        std::vector<std::uint16_t> red(std::size_t(1) << layout.bits), none(red.size(), 0);
        for (std::size_t i = 0; i < red.size(); ++i) {
            // Colour map entries have 16 bits; with 8-bit indices, 255 * 257 reaches the full
            // 65535.
            red[i] = std::uint16_t(i * 257);
        }
        TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), none.data(), none.data());
    }
    if (layout.alpha) {
        // Associated alpha means premultiplied colours. Nothing is multiplied here, so the
        // caller's samples must already be so.
        std::uint16_t const extra = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, std::uint16_t(1), &extra);
    }
    std::size_t const rowValues = std::size_t(layout.width) * layout.samples;
    // Sized for 16-bit samples; with 8 bits only the first half is filled.
    std::vector<std::uint8_t> row(rowValues * 2);
    for (int y = 0; y < layout.height; ++y) {
        for (std::size_t i = 0; i < rowValues; ++i) {
            std::uint16_t const value = samples[y * rowValues + i];
            if (layout.bits == 16) {
                std::memcpy(row.data() + i * 2, &value, 2);
            } else {
                // One byte for each sample, keeping the low 8 bits: 300 would be stored as 44.
                row[i] = std::uint8_t(value);
            }
        }
        TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0);
    }
    // Closing flushes the last strip and writes the directory, so it must come before the file is
    // read back.
    TIFFClose(tiff);
    std::string const bytes = readFile(path);
    return Bytes(bytes.begin(), bytes.end());
}

// --- wxWidgets formats ---

// `rgb` holds width x height x 3 bytes, rows from the top; `alpha` width x height bytes or nothing.
inline Bytes makeWxImage(int const width, int const height, std::vector<std::uint8_t> rgb, std::vector<std::uint8_t> alpha,
                         wxBitmapType const type) {
    // The false skips clearing the pixels, which the copy below overwrites. That copy takes its
    // length from rgb, which must therefore be exactly width x height x 3 bytes.
    wxImage image(width, height, false);
    std::memcpy(image.GetData(), rgb.data(), rgb.size());
    if (!alpha.empty()) {
        // Allocates the alpha plane; before this call GetAlpha returns null.
        image.SetAlpha();
        std::memcpy(image.GetAlpha(), alpha.data(), alpha.size());
    }
    if (type == wxBITMAP_TYPE_GIF) {
        // GIF needs a palette.
        wxImage paletted;
        // Reduces the picture to at most 256 colours, so a GIF with more does not keep its exact
        // values.
        wxQuantize::Quantize(image, paletted, 256, nullptr, wxQUANTIZE_FILL_DESTINATION_IMAGE);
        image = paletted;
    }
    wxMemoryOutputStream stream;
    // SaveFile returns false when no handler for the type is installed, so the toolkit's image
    // handlers must be set up first.
    if (!image.SaveFile(stream, type) || stream.GetSize() == 0) {
        throw std::runtime_error("wxWidgets could not write the test picture");
    }
    Bytes bytes(std::size_t(stream.GetSize()));
    stream.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

} // namespace Tessra::Testing
