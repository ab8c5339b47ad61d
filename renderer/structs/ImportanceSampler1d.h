#pragma once

#include "base/common/Array.h"
#include "base/common/Iterator.h"
#include "base/common/Stack.h"
#include "renderer/structs/WideRGB.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Tessra {

// Colour cells for the one-dimensional sampler: a cell joins a run while each of its first three
// channels lies within the tolerance of the run's first cell; a difference that is not a number
// counts as within.
template <typename Spectrum>
struct Spectrum1Traits {
    using Value = Spectrum;

    float tolerance = 0.f;

    static bool joins(Value const& first, Value const& cell, float const tolerance) noexcept {
        return !(std::abs(first.r - cell.r) > tolerance) && !(std::abs(first.g - cell.g) > tolerance) &&
               !(std::abs(first.b - cell.b) > tolerance);
    }

    // The mean of the three channels, each weighted by the float nearest to 1/3.
    static float luminance(Value const& value) noexcept {
        constexpr float THIRD = 0.33333334f;
        return value.r * THIRD + value.g * THIRD + value.b * THIRD;
    }

    static Value fallback() noexcept {
        Value result(1.f);
        result.w = 1.f;
        return result;
    }
};

// A piecewise-constant distribution over [0, 1) built from a run of n cells. Neighbouring cells
// that match the first cell of their run (within the tolerance) form one segment of that cell's
// value; a segment is drawn in proportion to its luminance times its width, through a cumulative
// table that a guide table of four entries per segment makes fast to search. Built once, then only
// read, from any number of threads at once.
template <typename Traits>
class ImportanceSampler1d {
public:
    using Value = typename Traits::Value;

    struct Segment {
        // Where the segment begins and the fraction of [0, 1) it covers.
        float start;
        float width;
        Value value;
        // The cells it covers: first and one past the last.
        std::int32_t firstCell;
        std::int32_t endCell;
    };

    struct Draw {
        int segment;
        // The point in [0, 1), inside the segment.
        float position;
        // The cell under the point, within the segment's cells.
        int cell;
    };

    // Builds the segments over the cells [first, last) and returns their integral, the sum of
    // width * value; an empty range gives one segment of value 1 over [0, 1) and the integral 0.
    // Meant to be called once.
    Value construct(Iterator<Value const> first, Iterator<Value const> last, Traits const& traits);

    // Maps u in [0, 1) to a segment and a point inside it. Segments of zero weight are never
    // chosen; when every segment weighs nothing the first one is returned with the point u.
    Draw draw(float u) const noexcept;

    int segmentCount() const noexcept { return segments.size(); }
    Segment const& segment(int const index) const noexcept { return segments[index]; }
    // The summed weight of every segment.
    float total() const noexcept { return cdf[cdf.size() - 1]; }

private:
    static constexpr float BELOW_ONE = 0.99999988f;

    float tolerance = 0.f;
    Array<Segment> segments;
    Array<float> cdf;
    Array<std::int32_t> guide;
    float guideScale = 0.f;
    // The last segment of positive weight; rounding that leaves a draw past the table lands there.
    int lastPositive = 0;
};

template <typename Traits>
typename ImportanceSampler1d<Traits>::Value ImportanceSampler1d<Traits>::construct(Iterator<Value const> const first,
                                                                                 Iterator<Value const> const last,
                                                                                 Traits const& traits) {
    tolerance = traits.tolerance;
    int const n = int(last - first);
    Value integral(0.f);
    Stack<Segment> found;
    int begin = 0;
    while (begin < n) {
        Value const& head = first[begin];
        int end = begin + 1;
        while (end < n && Traits::joins(head, first[end], tolerance)) {
            ++end;
        }
        float const start = float(begin) / float(n);
        float const width = float(end) / float(n) - start;
        found.push(Segment{start, width, head, begin, end});
        integral = integral + head * width;
        begin = end;
    }
    if (found.size() == 0) {
        found.push(Segment{0.f, 1.f, Traits::fallback(), 0, 1});
    }
    int const count = found.size();
    segments.resize(count, false);
    std::copy(found.begin(), found.end(), segments.begin());

    cdf.resize(count, false);
    float running = 0.f;
    lastPositive = 0;
    for (int i = 0; i < count; ++i) {
        float const weight = Traits::luminance(segments[i].value) * segments[i].width;
        running += weight;
        cdf[i] = running;
        if (weight > 0.f) {
            lastPositive = i;
        }
    }

    guide.resize(4 * count + 1, false);
    guideScale = running > 0.f ? float(4 * count) / running : 0.f;
    int j = 0;
    for (int k = 0; k < 4 * count; ++k) {
        // With no weight at all every entry points at the first segment.
        while (guideScale > 0.f && j < count && cdf[j] < float(k) / guideScale) {
            ++j;
        }
        guide[k] = j;
    }
    guide[4 * count] = count;
    return integral;
}

template <typename Traits>
typename ImportanceSampler1d<Traits>::Draw ImportanceSampler1d<Traits>::draw(float const u) const noexcept {
    int const count = segments.size();
    float const sum = cdf[count - 1];
    if (!(sum > 0.f)) {
        Segment const& s = segments[0];
        float const position = s.start + std::min(std::max(u, 0.f), BELOW_ONE) * s.width;
        return {0, position, s.firstCell};
    }
    float const c = u * sum;
    // guideScale * c lies in [0, 4 * count] for u in [0, 1); the clamp keeps any other value, and
    // a value that is not a number, inside the table.
    float const scaled = guideScale * c;
    int const lastEntry = 4 * count - 1;
    int const g = scaled >= 0.f ? (scaled < float(lastEntry) ? int(scaled) : lastEntry) : 0;
    float const* const from = cdf.data() + std::max(guide[g] - 1, 0);
    float const* const to = cdf.data() + guide[g + 1];
    int k = int(std::upper_bound(from, to, c) - cdf.data());
    if (k >= count || cdf[k] <= c) {
        k = lastPositive;
    }
    float const previous = k > 0 ? cdf[k - 1] : 0.f;
    float const inside = std::min(std::max((c - previous) / (cdf[k] - previous), 0.f), BELOW_ONE);
    Segment const& s = segments[k];
    int const cells = s.endCell - s.firstCell;
    int const cell = s.firstCell + std::min(int(inside * float(cells)), cells - 1);
    return {k, s.start + inside * s.width, cell};
}

} // namespace Tessra
