#pragma once

#include "base/common/Array.h"
#include "base/common/Stack.h"
#include "base/math/Bitmap.h"
#include "base/math/Vector2.h"
#include "renderer/structs/ImportanceSamplerTraits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Tessra {

// A piecewise-constant distribution over the unit square, built from a bitmap in proportion to its
// brightness. Neighbouring pixels of (nearly) equal value are first merged into rectangular regions,
// so flat areas cost one region each; a region is then drawn through a cumulative table that a guide
// table makes fast to search.
//
// The bitmap of size (X, Y) is read as X lines of Y pixels: pixel j of line i is the one at index
// i * Y + j. A position (s, t) in the unit square has s = i / X across the lines and t = j / Y
// along a line. Built once with construct, then only read, from any number of threads at once.
template <typename Traits>
class ImportanceSampler2d {
public:
    using Value = typename Traits::Value;

    struct Region {
        // (s, t) of the region's first line and first pixel.
        Vector2 start;
        // The extents across and along the lines, ends exclusive.
        Vector2 size;
        // The mean of the region's pixels.
        Value value;
    };

    struct Sample {
        int region;
        // The position in the unit square, inside the region.
        Vector2 position;
    };

    // Builds the regions and the tables and returns the summed weight of every run found, including
    // runs of zero or negative weight that became no region. Every pixel that joins a run has its
    // first component overwritten with the marker value; a bitmap without positive weight gives one
    // region of value 1 over the whole square. Meant to be called once.
    float construct(Bitmap<Value, true>& bitmap);

    // Maps u in [0, 1)^2 to a region and a position inside it: u.x chooses the region and the
    // position across the lines, u.y the position along them.
    Sample sample(Vector2 const& u) const noexcept;

    // The most pairs sampleMany carries through its steps at once.
    static constexpr int BATCH = 16;

    // out[i] = sample(u[i]) for i < count. The tables are read step by step over a batch of pairs,
    // each step starting the loads of the next, so that their cache misses overlap.
    void sampleMany(Vector2 const* u, int count, Sample* out) const noexcept;

    int regionCount() const noexcept { return regions.size(); }
    Region const& getRegion(int const index) const noexcept { return regions[index]; }

    // The largest difference at which a pixel still joins a region; set before construct.
    float tolerance = 0.f;

private:
    static constexpr float MARKER = -1e30f;
    static constexpr float BELOW_ONE = 0.99999988f;

    // Appends the regions of the bitmap to `found` and returns the summed weight of every run.
    float findRegions(Bitmap<Value, true>& bitmap, Stack<Region>& found) const;
    void buildTables();

    // The steps of sample: the cumulative weight u.x chooses, the guide slot it falls in, the first
    // cumulative entry the slot's search reads, the region found, the position inside it.
    float scaled(float ux) const noexcept { return cdf[regions.size() - 1] * ux; }
    int guideSlot(float v) const noexcept { return std::min(int(guideScale * v), 4 * regions.size() - 1); }
    int searchStart(int const slot) const noexcept { return std::max(guide[slot] - 1, 0); }
    int regionOf(float v, int slot) const noexcept;
    Sample placed(int region, float v, float uy) const noexcept;

    Array<Region> regions;
    Array<float> cdf;
    Array<std::int32_t> guide;
    float guideScale = 0.f;
};

template <typename Traits>
float ImportanceSampler2d<Traits>::construct(Bitmap<Value, true>& bitmap) {
    Stack<Region> found;
    float const total = findRegions(bitmap, found);
    if (found.size() == 0) {
        found.push(Region{Vector2(0.f, 0.f), Vector2(1.f, 1.f), Traits::defaultValue()});
    }
    int const previous = regions.size();
    regions.resize(previous + found.size());
    std::copy(found.begin(), found.end(), regions.begin() + previous);
    buildTables();
    return total;
}

template <typename Traits>
float ImportanceSampler2d<Traits>::findRegions(Bitmap<Value, true>& bitmap, Stack<Region>& found) const {
    int const lines = bitmap.width();
    int const length = bitmap.height();
    if (lines <= 0 || length <= 0) {
        return 0.f;
    }
    Value* const pixels = bitmap.data();
    auto const at = [pixels, length](int const line, int const j) -> Value& {
        return pixels[std::int64_t(line) * length + j];
    };
    auto const isMarked = [](Value& pixel) { return Traits::firstComponent(pixel) == MARKER; };
    float total = 0.f;
    for (int i = 0; i < lines; ++i) {
        int j = 0;
        while (j < length) {
            if (isMarked(at(i, j))) {
                ++j;
                continue;
            }
            // A pixel joins the seed's region when it is close to the seed; a pixel of an earlier
            // region never joins, whatever the seed holds.
            Value const seed = at(i, j);
            auto const joins = [&](Value& pixel) {
                return !isMarked(pixel) && Traits::merges(seed, pixel, tolerance);
            };
            int const j0 = j;
            int j1 = j0 + 1;
            while (j1 < length && joins(at(i, j1))) {
                ++j1;
            }
            typename Traits::Sum sum{};
            int i1 = i;
            do {
                for (int k = j0; k < j1; ++k) {
                    sum = Traits::add(sum, at(i1, k));
                    Traits::firstComponent(at(i1, k)) = MARKER;
                }
                ++i1;
            } while (i1 < lines && std::all_of(&at(i1, j0), &at(i1, j0) + (j1 - j0), joins));
            Region region;
            region.value = Traits::mean(sum, (i1 - i) * (j1 - j0));
            region.start = Vector2(float(i) / float(lines), float(j0) / float(length));
            region.size = Vector2(float(i1) / float(lines) - float(i) / float(lines),
                                  float(j1) / float(length) - float(j0) / float(length));
            float const weight = Traits::weight(region.value, region.size);
            if (weight > 0.f) {
                found.push(region);
            }
            total += weight;
            j = j1;
        }
    }
    return total;
}

template <typename Traits>
void ImportanceSampler2d<Traits>::buildTables() {
    int const n = regions.size();
    cdf.resize(n, false);
    float running = 0.f;
    for (int r = 0; r < n; ++r) {
        running += Traits::weight(regions[r].value, regions[r].size);
        cdf[r] = running;
    }
    guide.resize(4 * n + 1, false);
    guideScale = float(4 * n) / cdf[n - 1];
    int j = 0;
    for (int c = 0; c <= 4 * n; ++c) {
        while (j < n && float(c) / guideScale > cdf[j]) {
            ++j;
        }
        guide[c] = j;
    }
    guide[4 * n] = n;
}

template <typename Traits>
int ImportanceSampler2d<Traits>::regionOf(float const v, int const slot) const noexcept {
    float const* const first = cdf.data() + searchStart(slot);
    float const* const last = cdf.data() + guide[slot + 1];
    // Rounding can leave v at or above the last cumulative weight: that belongs to the last region.
    return std::min(int(std::upper_bound(first, last, v) - cdf.data()), regions.size() - 1);
}

template <typename Traits>
typename ImportanceSampler2d<Traits>::Sample ImportanceSampler2d<Traits>::placed(int const r, float const v,
                                                                                 float const uy) const noexcept {
    float const previous = r > 0 ? cdf[r - 1] : 0.f;
    float const f = std::fmin(std::fmax((v - previous) / (cdf[r] - previous), 0.f), BELOW_ONE);
    Region const& region = regions[r];
    return {r, Vector2(region.start.x + region.size.x * f, region.start.y + region.size.y * uy)};
}

template <typename Traits>
typename ImportanceSampler2d<Traits>::Sample ImportanceSampler2d<Traits>::sample(Vector2 const& u) const noexcept {
    float const v = scaled(u.x);
    return placed(regionOf(v, guideSlot(v)), v, u.y);
}

template <typename Traits>
void ImportanceSampler2d<Traits>::sampleMany(Vector2 const* const u, int const count, Sample* const out) const noexcept {
    for (int start = 0; start < count; start += BATCH) {
        int const size = std::min(BATCH, count - start);
        float v[BATCH];
        int slot[BATCH];
        int region[BATCH];
        // Step 1: the guide slots; their entries are fetched.
        for (int i = 0; i < size; ++i) {
            v[i] = scaled(u[start + i].x);
            slot[i] = guideSlot(v[i]);
            __builtin_prefetch(guide.data() + slot[i]);
        }
        // Step 2: the guide entries give where each search starts; that part of the table is fetched.
        for (int i = 0; i < size; ++i) {
            __builtin_prefetch(cdf.data() + searchStart(slot[i]));
        }
        // Step 3: the searches; the regions found are fetched.
        for (int i = 0; i < size; ++i) {
            region[i] = regionOf(v[i], slot[i]);
            __builtin_prefetch(regions.data() + region[i]);
        }
        // Step 4: the positions inside the regions.
        for (int i = 0; i < size; ++i) {
            out[start + i] = placed(region[i], v[i], u[start + i].y);
        }
    }
}

} // namespace Tessra
