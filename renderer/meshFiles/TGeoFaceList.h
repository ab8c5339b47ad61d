#pragma once

#include "base/common/Array.h"
#include "base/common/Stack.h"
#include "renderer/meshFiles/MeshTriangle.h"

#include <cstdint>

namespace Tessra::Io::Detail {

// The faces of a snapshot as the TGeo writer collects them: copies kept in blocks of fixed size,
// so that adding faces never moves the ones already kept (a face with inline mapping indices
// would need new memory for every move).
class TGeoFaceList {
public:
    static constexpr int BLOCK_SIZE = 4096;

    void push(Triangle const& face) {
        if (mCount == mBlocks.size() * BLOCK_SIZE) {
            mBlocks.push(Array<Triangle>(BLOCK_SIZE));
        }
        mBlocks[mCount / BLOCK_SIZE][mCount % BLOCK_SIZE] = face;
        ++mCount;
    }

    int size() const noexcept { return mCount; }

    Triangle const& operator[](int const index) const noexcept { return mBlocks[index / BLOCK_SIZE][index % BLOCK_SIZE]; }

private:
    Stack<Array<Triangle>> mBlocks;
    int mCount = 0;
};

} // namespace Tessra::Io::Detail
