/*
 * Reads vertex data in fixed-size blocks, so the buffers stay small however large the count is.
 * Each successful read lowers the remaining byte budget that fits() tests, and a short read
 * throws, which refuseOnFailure and emptyBoxOnFailure turn into a refusal or an empty box.
 */
#include "renderer/meshFiles/LegacyReading.h"

#include <algorithm>
#include <cstring>

namespace Tessra::Io::Detail {

namespace {

constexpr std::int64_t BLOCK_POSITIONS = 4096;

void readExactly(BinaryInputStream& stream, void* const target, std::int64_t const count) {
    if (stream.read(target, count) != count) {
        throw Exception("Could not load object from the stream.");
    }
}

} // namespace

BoundingBox<Pos> BoundedReader::readPositions(std::int64_t const count, MeshVariable const& view) {
    BoundingBox<Pos> box = emptyMeshBox();
    float block[BLOCK_POSITIONS * 3];
    // The box covers all count positions even if the view is shorter or empty, so an empty view
    // serves to compute bounds alone.
    std::int64_t const writable = view.isEmpty() ? 0 : view.count;
    for (std::int64_t first = 0; first < count; first += BLOCK_POSITIONS) {
        // A count of 10000 is read as 4096, 4096 and 1808 positions of 12 bytes each.
        std::int64_t const n = std::min(BLOCK_POSITIONS, count - first);
        readExactly(mStream, block, n * 12);
        mLeft -= n * 12;
        for (std::int64_t i = 0; i < n; ++i) {
            Pos const point(block[3 * i], block[3 * i + 1], block[3 * i + 2]);
            box.add(point);
            if (first + i < writable) {
                Pos& element = view[std::int32_t(first + i)];
                element.x = point.x;
                element.y = point.y;
                element.z = point.z;
            }
        }
    }
    return box;
}

void BoundedReader::skip(std::int64_t const count) {
    unsigned char block[4096];
    for (std::int64_t done = 0; done < count;) {
        std::int64_t const n = std::min<std::int64_t>(sizeof(block), count - done);
        readExactly(mStream, block, n);
        done += n;
        mLeft -= n;
    }
}

std::int64_t bytesLeft(SeekableBinaryInputStream& stream) {
    std::int64_t const position = stream.tellg();
    stream.seekg(0, SeekOrigin::End);
    std::int64_t const end = stream.tellg();
    // Going back to the saved position lets the caller continue reading where it was.
    stream.seekg(position, SeekOrigin::Begin);
    return end - position;
}

} // namespace Tessra::Io::Detail
