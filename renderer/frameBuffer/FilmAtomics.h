#pragma once

#include "base/math/Float4.h"
#include "renderer/structs/Rgb.h"

#include <atomic>

namespace Tessra::FilmAtomics {

// The film's words (pixels, alpha sums, splats) as readouts read them beside the threads that
// write them: every float with one relaxed atomic access, so that a read sees each float before or
// after a write and never part of one. A writer's own reads of what only it may change meanwhile
// (a worker's pixel within its chunk, anything under the exclusive hold) stay plain; every write
// that a readout may meet goes through here. No order is given between the floats: a readout may
// see some lanes of an update before the others, for one refresh.

inline float load(float const& word) noexcept {
    return std::atomic_ref<float>(const_cast<float&>(word)).load(std::memory_order_relaxed);
}

inline void store(float& word, float const value) noexcept {
    std::atomic_ref<float>(word).store(value, std::memory_order_relaxed);
}

// For words that several workers add to at once (the splats).
inline void add(float& word, float const value) noexcept {
    std::atomic_ref<float>(word).fetch_add(value, std::memory_order_relaxed);
}

// All four lanes of a pixel (means and weight, or a splat's colour and its unused lane).
inline Float4 load(Rgb const& pixel) noexcept {
    return Float4(load(pixel.r), load(pixel.g), load(pixel.b), load(pixel.w));
}

inline void store(Rgb& pixel, Float4 const& value) noexcept {
    store(pixel.r, value[0]);
    store(pixel.g, value[1]);
    store(pixel.b, value[2]);
    store(pixel.w, value[3]);
}

} // namespace Tessra::FilmAtomics
