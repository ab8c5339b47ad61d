#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace Tessra {

// How many light paths the splats of each row of a splatting plane come from. A row's splats are
// the frame's own engine's since the row's last clear and those of every dump merged into it since
// then, so a row's count is
//
//     paths(row) = local - local at the row's last clear + paths merged into the row,
//
// where `local` is the count of the engine's paths. A frame rendered here without a clear in it
// thus counts the engine's paths alone in every row; a master that traces nothing itself counts
// what it merged. The plane's weight in a row is the image's pixel count over the row's paths,
// computed as the engines always have: in double, then rounded to float.
//
// Threads: the engine counts from any worker; rows are cleared and merged into only while the
// caller keeps the workers' splats away (the frame buffer's exclusive hold, or between renders);
// readouts read a row's count at any time. Every count is read and written atomically.
class SplatPathCounts {
public:
    // The most paths a row may count: sums of merged counts stay far from the integer's end.
    static constexpr std::int64_t MAX_ROW_PATHS = std::int64_t(1) << 62;

    // Counts for `rows` rows, every row and the local count at 0.
    void reset(int rows);
    // No rows; the local count 0.
    void release();
    int rows() const noexcept { return int(mAtClear.size()); }

    // A new frame of the engine: its count restarts at 0, and so does every row's count of it.
    // What was merged into a row stays until the row is cleared.
    void startFrame() noexcept;
    // More paths of the engine; the engine's paths of this frame so far.
    void count(std::int64_t const paths) noexcept { mLocal.fetch_add(paths, std::memory_order_relaxed); }
    std::int64_t local() const noexcept { return mLocal.load(std::memory_order_relaxed); }
    // Sets the engine's count (0 at a frame's start).
    void setLocal(std::int64_t paths) noexcept { mLocal.store(paths, std::memory_order_relaxed); }

    // Rows [first, end) hold no splats from here on: they count no path.
    void clearRows(int first, int end) noexcept;
    // Whether `paths` merged into rows [first, end) keep every row within MAX_ROW_PATHS.
    bool canMerge(int first, int end, std::int64_t paths) const noexcept;
    // Adds `paths` to rows [first, end).
    void merge(int first, int end, std::int64_t paths) noexcept;

    // The paths that row `row` counts; never negative.
    std::int64_t rowPaths(int row) const noexcept;
    // The weight of splats made by `paths` paths in an image of `pixels` pixels; 0 without paths.
    static float weight(std::int64_t pixels, std::int64_t paths) noexcept {
        // In double, so that a frame of P whole images gets exactly the float nearest 1 / P.
        return paths > 0 ? float(double(pixels) / double(paths)) : 0.f;
    }

private:
    static std::int64_t load(std::int64_t const& value) noexcept {
        return std::atomic_ref<std::int64_t const>(value).load(std::memory_order_relaxed);
    }
    static void store(std::int64_t& value, std::int64_t const set) noexcept {
        std::atomic_ref<std::int64_t>(value).store(set, std::memory_order_relaxed);
    }

    std::atomic<std::int64_t> mLocal{0};
    // Per row: the local count at its last clear, and the paths merged into it since.
    std::vector<std::int64_t> mAtClear;
    std::vector<std::int64_t> mMerged;
};

} // namespace Tessra
