/*
 * Keeps, for each row of a splatting plane, the number of light paths behind its splats, without
 * touching the rows while the engine counts. A clear notes the engine's running total in the row,
 * and a reader subtracts that mark and adds what was merged. Row ranges are clipped to the table,
 * so a call before reset or after release changes nothing in the rows.
 */
#include "renderer/frameBuffer/SplatPathCounts.h"

#include <algorithm>

namespace Tessra {

void SplatPathCounts::reset(int const rows) {
    mAtClear.assign(std::size_t(std::max(rows, 0)), 0);
    mMerged.assign(std::size_t(std::max(rows, 0)), 0);
    setLocal(0);
}

void SplatPathCounts::release() {
    // Swapping with an empty temporary gives the storage back; clear() alone would keep the
    // capacity.
    std::vector<std::int64_t>().swap(mAtClear);
    std::vector<std::int64_t>().swap(mMerged);
    setLocal(0);
}

void SplatPathCounts::startFrame() noexcept {
    setLocal(0);
    for (std::int64_t& atClear : mAtClear) {
        store(atClear, 0);
    }
}

// With 500 engine paths counted, a clear marks the row 500 and zeroes its merged count; 30 paths
// later rowPaths gives 530 - 500 + 0 = 30.
void SplatPathCounts::clearRows(int const first, int const end) noexcept {
    std::int64_t const now = local();
    for (int row = std::max(first, 0); row < std::min(end, rows()); ++row) {
        store(mAtClear[std::size_t(row)], now);
        store(mMerged[std::size_t(row)], 0);
    }
}

bool SplatPathCounts::canMerge(int const first, int const end, std::int64_t const paths) const noexcept {
    if (paths < 0 || paths > MAX_ROW_PATHS) {
        return false;
    }
    for (int row = std::max(first, 0); row < std::min(end, rows()); ++row) {
        // Subtracting keeps the test free of overflow: two counts of 2^62 would add up to 2^63,
        // one past the largest 64-bit value.
        if (rowPaths(row) > MAX_ROW_PATHS - paths) {
            return false;
        }
    }
    return true;
}

void SplatPathCounts::merge(int const first, int const end, std::int64_t const paths) noexcept {
    for (int row = std::max(first, 0); row < std::min(end, rows()); ++row) {
        std::int64_t& merged = mMerged[std::size_t(row)];
        store(merged, load(merged) + paths);
    }
}

std::int64_t SplatPathCounts::rowPaths(int const row) const noexcept {
    if (row < 0 || row >= rows()) {
        return 0;
    }
    std::size_t const r = std::size_t(row);
    // A clear after the engine's frame start leaves the row's mark at or below the local count.
    std::int64_t const own = std::max<std::int64_t>(local() - load(mAtClear[r]), 0);
    return own + load(mMerged[r]);
}

} // namespace Tessra
