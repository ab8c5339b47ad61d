#pragma once

#include "base/common/Array.h"
#include "base/common/Object.h"
#include "base/io/MemoryInputStream.h"

#include <cstdint>
#include <utility>

namespace Tessra::Io {

// A memory reader that owns the bytes it reads. An empty array leaves it uninitialised.
template <typename Allocator = HeapAllocator, typename IndexT = std::int64_t>
class ArrayInputStream : public MemoryInputStream, public Noncopyable {
public:
    using Bytes = Array<std::uint8_t, Allocator, IndexT>;

    explicit ArrayInputStream(Bytes&& bytes) : mBytes(std::move(bytes)) {
        if (mBytes.size() > 0) {
            set(mBytes.data(), std::int64_t(mBytes.size()));
        }
    }

private:
    Bytes mBytes;
};

} // namespace Tessra::Io
