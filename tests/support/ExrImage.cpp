/*
 * Converts between EXR files and float planes keyed by channel name. The readers for bytes and
 * paths open a stream and share one routine, and reading and writing both describe the planes to
 * OpenEXR through the same slices. Pixels therefore go straight to and from the planes' own
 * memory, laid out row by row over the data window.
 */
#include "tests/support/ExrImage.h"

#include "renderer/frameBuffer/ExrMemoryStreams.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStdIO.h>

#include <cstdint>

namespace Tessra::Testing {

namespace {

// A slice over a plane of the data window, addressed in the image's own coordinates.
Imf::Slice planeSlice(float const* plane, Imath::Box2i const& window) {
    std::size_t const rowBytes = sizeof(float) * std::size_t(window.max.x - window.min.x + 1);
    // OpenEXR finds a pixel at base + y * rowBytes + x * 4, with absolute coordinates, so the base
    // is moved back by the window's origin. With columns 2 to 5 and first row 3, rowBytes is 16
    // and the base lies 48 + 8 = 56 bytes before the plane; pixel (2, 3) adds 56 and lands on its
    // first value.
    std::uintptr_t const base = reinterpret_cast<std::uintptr_t>(plane) - std::uintptr_t(window.min.y) * rowBytes -
                                std::uintptr_t(window.min.x) * sizeof(float);
    return Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(base), sizeof(float), rowBytes);
}

} // namespace

int ExrImage::width() const {
    return header.dataWindow().max.x - header.dataWindow().min.x + 1;
}

int ExrImage::height() const {
    return header.dataWindow().max.y - header.dataWindow().min.y + 1;
}

float ExrImage::value(std::string const& channel, int const x, int const y) const {
    Imath::Box2i const& window = header.dataWindow();
    // An unknown channel throws std::out_of_range, as does an index past the plane. With origin
    // (2, 3) and width 4, pixel (3, 4) is index 1 * 4 + 1 = 5.
    return planes.at(channel).at(std::size_t(y - window.min.y) * std::size_t(width()) + std::size_t(x - window.min.x));
}

float& ExrImage::value(std::string const& channel, int const x, int const y) {
    Imath::Box2i const& window = header.dataWindow();
    return planes.at(channel).at(std::size_t(y - window.min.y) * std::size_t(width()) + std::size_t(x - window.min.x));
}

void ExrImage::eraseAttribute(std::string const& name) {
    // A new header already holds OpenEXR's standard attributes, so erasing one of those returns it
    // to its default.
    Imf::Header kept;
    for (auto attribute = header.begin(); attribute != header.end(); ++attribute) {
        if (name != attribute.name()) {
            kept.insert(attribute.name(), attribute.attribute());
        }
    }
    header = kept;
}

ExrImage readExrImage(Imf::IStream& stream) {
    Imf::InputFile file(stream, 1);
    ExrImage image;
    image.header = file.header();
    Imath::Box2i const window = image.header.dataWindow();
    Imf::FrameBuffer slices;
    for (auto channel = image.header.channels().begin(); channel != image.header.channels().end(); ++channel) {
        // Adding later channels to the map leaves this plane in place, so the slice's pointer
        // stays valid until the pixels are read.
        std::vector<float>& plane = image.planes[channel.name()];
        plane.resize(std::size_t(image.width()) * std::size_t(image.height()));
        slices.insert(channel.name(), planeSlice(plane.data(), window));
    }
    file.setFrameBuffer(slices);
    // Takes absolute scan line numbers, both ends included.
    file.readPixels(window.min.y, window.max.y);
    return image;
}

ExrImage readExrImage(Stack<unsigned char, HeapAllocator, int> const& bytes) {
    MyInputStream stream(bytes);
    return readExrImage(stream);
}

ExrImage readExrImage(std::string const& path) {
    Imf::StdIFStream stream(path.c_str());
    return readExrImage(stream);
}

Stack<unsigned char, HeapAllocator, int> writeExrImage(ExrImage const& image) {
    Imf::Header header = image.header;
    // The list is rebuilt from the planes as FLOAT, whatever types the header named, because the
    // slices hold floats.
    header.channels() = Imf::ChannelList();
    Imf::FrameBuffer slices;
    for (auto const& [name, plane] : image.planes) {
        header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        slices.insert(name, planeSlice(plane.data(), header.dataWindow()));
    }
    Stack<unsigned char, HeapAllocator, int> bytes;
    MyOutputStream stream(bytes);
    Imf::OutputFile file(stream, header, 1);
    file.setFrameBuffer(slices);
    // Takes a count of scan lines, not a last row.
    file.writePixels(image.height());
    return bytes;
}

} // namespace Tessra::Testing
