#pragma once

#include "base/common/Exception.h"
#include "base/io/Stream.h"
#include "renderer/meshFiles/Mesh.h"
#include "renderer/meshFiles/MeshVariable.h"
#include "renderer/structs/BoundingBox.h"
#include "renderer/structs/Pos.h"

#include <cstdint>
#include <new>

namespace Tessra::Io::Detail {

// Reads a binary mesh layout and keeps count of the bytes it may still hold, so that no count
// from the file is trusted beyond the data that can follow it.
class BoundedReader {
public:
    BoundedReader(BinaryInputStream& stream, std::int64_t byteLimit) : mStream(stream), mLeft(byteLimit) {}

    BinaryInputStream& stream() const { return mStream; }

    template <typename T>
    T get() {
        T value;
        mStream >> value;
        mLeft -= std::int64_t(sizeof(T));
        return value;
    }

    // Whether count records of recordSize bytes each can still follow.
    bool fits(std::int64_t count, std::int64_t recordSize) const {
        return count >= 0 && count <= (mLeft > 0 ? mLeft : 0) / recordSize;
    }

    // Reads count x, y, z float triples into the view's first elements (as many as it holds) and
    // returns their box.
    BoundingBox<Pos> readPositions(std::int64_t count, MeshVariable const& view);

    // Skips count bytes by reading them.
    void skip(std::int64_t count);

private:
    BinaryInputStream& mStream;
    std::int64_t mLeft;
};

// Bytes from the current position to the end of the stream; the position is kept.
std::int64_t bytesLeft(SeekableBinaryInputStream& stream);

// Runs one reading operation of a legacy reader: a Tessra::Exception (a missing file, a short
// read, failed inflation) or exhausted memory becomes a refusal.
template <typename Function>
bool refuseOnFailure(Function&& read) {
    try {
        return read();
    } catch (Exception const&) {
        return false;
    } catch (std::bad_alloc const&) {
        return false;
    }
}

template <typename Function>
BoundingBox<Pos> emptyBoxOnFailure(Function&& read) {
    try {
        return read();
    } catch (Exception const&) {
        return emptyMeshBox();
    } catch (std::bad_alloc const&) {
        return emptyMeshBox();
    }
}

// Whether index lies in [0, count).
inline bool indexIn(std::int64_t const index, std::int64_t const count) noexcept {
    return index >= 0 && index < count;
}

} // namespace Tessra::Io::Detail
