#pragma once

#include "renderer/structs/Pos.h"

#include <cstdint>

namespace Tessra::Io {

// A view over an array of positions that a snapshot receiver owns. Element i starts stride bytes
// after element i - 1; readers write x, y and z of an element, or add to them, and leave the
// fourth lane alone. The empty view is {null, 0, 0}.
struct MeshVariable {
    Pos* data = nullptr;
    std::int32_t stride = 0;
    std::int32_t count = 0;

    // The view over count tightly packed positions; the empty view when there are none.
    static MeshVariable over(Pos* const items, std::int32_t const count) noexcept {
        if (items == nullptr || count < 1) {
            return {};
        }
        return {items, std::int32_t(sizeof(Pos)), count};
    }

    bool isEmpty() const noexcept { return data == nullptr || count < 1; }

    Pos& operator[](std::int32_t const index) const noexcept {
        return *reinterpret_cast<Pos*>(reinterpret_cast<unsigned char*>(data) + std::int64_t(index) * stride);
    }
};

} // namespace Tessra::Io
