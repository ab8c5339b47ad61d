#include "renderer/gi/irradianceCache/IcFillSurvey.h"

#include <algorithm>
#include <numeric>

namespace Tessra {

void IcFillSurvey::begin(FillRound const& round) {
    mRound = round;
    mSurveying = true;
    std::int64_t const paths = round.last - round.first;
    std::int64_t const chunks = (paths + round.chunkPaths - 1) / round.chunkPaths;
    mStarts.assign(std::size_t(paths), Start());
    mMisses.assign(std::size_t(chunks), 0);
    mOrder.clear();
}

void IcFillSurvey::arrange() {
    mSurveying = false;
    mOrder.resize(mMisses.size());
    std::iota(mOrder.begin(), mOrder.end(), std::int64_t(0));
    // Most misses first; ties in path order, so that a survey without misses traces as before.
    std::stable_sort(mOrder.begin(), mOrder.end(), [this](std::int64_t const a, std::int64_t const b) {
        return mMisses[std::size_t(a)] > mMisses[std::size_t(b)];
    });
}

std::ranges::iota_view<std::int64_t, std::int64_t> IcFillSurvey::chunkOrder(std::int64_t const first,
                                                                              std::int64_t const last) const {
    if (mSurveying) {
        return std::views::iota(first, last);
    }
    // The tracer cuts the round as the round does: its chunk's place is its number within the round.
    std::int64_t const place = (first - mRound.first) / mRound.chunkPaths;
    std::int64_t const begin = mRound.first + mOrder[std::size_t(place)] * mRound.chunkPaths;
    return std::views::iota(begin, std::min(begin + mRound.chunkPaths, mRound.last));
}

} // namespace Tessra
