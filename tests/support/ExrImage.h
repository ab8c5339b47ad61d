#pragma once

#include "base/common/Stack.h"

#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Tessra::Testing {

using ExrBytes = Stack<unsigned char, HeapAllocator, int>;

// The bits of two floats are the same.
inline bool sameBits(float const a, float const b) {
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

// Two floats differ by at most one unit in the last place.
inline bool withinUlp(float const a, float const b) {
    return a == b || std::nextafter(a, b) == b;
}

// An EXR image held whole as float planes over its data window, to check the files the code under
// test writes and to make damaged or unusual ones from them.
struct ExrImage {
    Imf::Header header;
    // Row by row over the data window.
    std::map<std::string, std::vector<float>> planes;

    int width() const;
    int height() const;
    // The value of a channel at file pixel (x, y) in the image's own coordinates.
    float value(std::string const& channel, int x, int y) const;
    float& value(std::string const& channel, int x, int y);
    bool hasChannel(std::string const& channel) const { return planes.count(channel) != 0; }
    // Removes an attribute of the header. OpenEXR 3.1's Header::erase drops the attribute without
    // freeing it: the header is rebuilt from the attributes it keeps instead.
    void eraseAttribute(std::string const& name);
};

// Every channel of the file, read as floats.
ExrImage readExrImage(Imf::IStream& stream);
ExrImage readExrImage(ExrBytes const& bytes);
ExrImage readExrImage(std::string const& path);

// The image as a one-part scan-line file of float channels, with the header's windows and
// attributes (the channel list follows the planes).
ExrBytes writeExrImage(ExrImage const& image);

} // namespace Tessra::Testing
