/*
 * Fills the preview table with the mapping's non-linear curve and prepares the matrix that turns a
 * linear colour into squared table positions.
 */
#include "renderer/frameBuffer/ColorLut.h"

#include <cstdint>

namespace Tessra {

namespace {

constexpr int PAGE_BYTES = 4096;
constexpr int STORAGE_FLOATS = ColorLut::ENTRY_COUNT + PAGE_BYTES / int(sizeof(float));

float* firstPageAfter(float* start) {
    // Moves on by 1 to 4096 bytes, even from an aligned start: 8192 gives 12288. The extra page in
    // STORAGE_FLOATS covers this.
    std::uintptr_t const address = (reinterpret_cast<std::uintptr_t>(start) + PAGE_BYTES) & ~std::uintptr_t(PAGE_BYTES - 1);
    return reinterpret_cast<float*>(address);
}

float squaredAxis(int const index) {
    float const x = float(index) / ColorLut::STEPS_PER_UNIT;
    return x * x;
}

} // namespace

void ColorLut::init(ColorMapping const& mapping) {
    if (storage.size() != STORAGE_FLOATS) {
        Array<float, HeapAllocator, int> fresh(STORAGE_FLOATS);
        storage.swap(fresh);
    }
    table = firstPageAfter(storage.data());
    static_assert(ENTRY_COUNT % 4 == 0);
    for (int i = 0; i < ENTRY_COUNT; i += 4) {
        Float4 const inputs(squaredAxis(i), squaredAxis(i + 1), squaredAxis(i + 2), squaredAxis(i + 3));
        _mm_storeu_ps(table + i, mapping.mapNonLinear(inputs));
    }
    // With the scale inside the matrix, the root is already the index: a transformed input of 4
    // becomes 64,000,000, whose root is 8000.
    float const scale = STEPS_PER_UNIT * STEPS_PER_UNIT;
    for (int row = 0; row < 3; ++row) {
        scaledMatrix[row] = mapping.colorMatrix[row] * Float4(scale);
    }
    maxIndex = _mm_set1_epi32(ENTRY_COUNT - 1);
}

} // namespace Tessra
