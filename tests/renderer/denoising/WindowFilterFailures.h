#pragma once

#include "base/common/Iterator.h"
#include "base/math/Pixel.h"
#include "renderer/denoising/NlmBitmap.h"
#include "tests/renderer/denoising/FilterSession.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace Tessra::Testing {

// A window filter that throws at one pixel of its band, as a row task does when it runs out of
// memory.
template <typename Filter>
class FailingInBand : public Filter {
public:
    using Filter::Filter;

    auto computePixelAtBoundary(Iterator<Rgb const> const& at, Pixel const position, Pixel const size)
        -> decltype(std::declval<Filter&>().computePixelAtBoundary(at, position, size)) override {
        if (position == failing) {
            throw std::runtime_error("row failed");
        }
        return Filter::computePixelAtBoundary(at, position, size);
    }

    Pixel failing{0, 0};
};

// run(failing) makes a filter (a failing one when asked), runs a pass with outputs of its own and
// returns its result. A pass that completes, one that throws and one of a cancelled session all
// leave the working memory as it was.
template <typename Run>
void expectEveryWayOutToRestoreTheWorkingMemory(FilterSession& session, Run const& run) {
    std::int64_t const before = currentMemory.load();
    EXPECT_TRUE(run(false));
    EXPECT_EQ(currentMemory.load(), before);
    EXPECT_THROW(run(true), std::runtime_error);
    EXPECT_EQ(currentMemory.load(), before);
    session.runState = RunState::CANCELLED;
    EXPECT_FALSE(run(false));
    EXPECT_EQ(currentMemory.load(), before);
}

} // namespace Tessra::Testing
