#pragma once

#include "base/common/Array.h"
#include "base/common/Object.h"
#include "base/math/AffineTm.h"
#include "renderer/colorMapping/ColorMapping.h"

#include <emmintrin.h>
#include <smmintrin.h>

namespace Tessra {

// The preview look-up table of a colour mapping: the mapping's non-linear part (highlight
// compression, contrast, gamma) sampled at 32,000 points on a square-root axis, entry i holding
// the display value of the linear input (i / 4000)^2. A mapped pixel then costs one affine
// transform, one estimated square root per channel and three table reads. Empty until init.
class ColorLut : public Noncopyable {
public:
    static constexpr int ENTRY_COUNT = 32000;
    // Entries per unit of the square root of the input.
    static constexpr float STEPS_PER_UNIT = 4000.f;

    ColorLut() noexcept = default;

    // Rebuilds the table from the mapping, reusing the storage once it has been allocated. An
    // allocation failure leaves the previous table as it was.
    void init(ColorMapping const& mapping);

    bool isEmpty() const noexcept { return table == nullptr; }

    // The entry at an index; the table must not be empty.
    float entry(int const index) const noexcept { return table[index]; }

    // The display value of a linear colour in lanes 0 to 2, up to the quantisation of the table;
    // lane 3 is 0. An input of 0, below 0 or not a number reads entry 0, every input past the last
    // entry reads the last entry.
    Float4 map(Float4 const& value) const noexcept {
        __m128 const scaled = scaledMatrix.transformPoint(value);
        // sqrt(a) as the estimated reciprocal of the estimated reciprocal square root.
        __m128 const root = _mm_rcp_ps(_mm_rsqrt_ps(scaled));
        // Limited before the conversion so that huge inputs cannot overflow it; a lane that is not
        // a number stays one and converts to the lowest integer, which the lower bound turns into 0.
        __m128 const limited = _mm_min_ps(_mm_set1_ps(float(ENTRY_COUNT - 1)), root);
        __m128i index = _mm_cvtps_epi32(limited);
        index = _mm_max_epi32(_mm_setzero_si128(), _mm_min_epi32(index, maxIndex));
        alignas(16) int lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), index);
        return Float4(table[lanes[0]], table[lanes[1]], table[lanes[2]], 0.f);
    }

    // The mapping's colour matrix times STEPS_PER_UNIT^2, translation included.
    AffineTm scaledMatrix;
    // The entries and spare room to start them on a 4,096-byte boundary.
    Array<float, HeapAllocator, int> storage;
    // ENTRY_COUNT entries inside storage; null while the table is empty.
    float* table = nullptr;
    // The last valid index in every lane.
    __m128i maxIndex = _mm_set1_epi32(ENTRY_COUNT - 1);
};

} // namespace Tessra
