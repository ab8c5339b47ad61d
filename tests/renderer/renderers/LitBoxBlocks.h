#pragma once

#include "tests/renderer/gi/LitBox.h"
#include "tests/renderer/renderers/EngineFixtures.h"

#include <cmath>
#include <vector>

// The render engines' lit box block by block, for comparison with its independent reference.
namespace Tessra::Testing {

// Per block of the image, the mean over runs of different seeds and its standard error.
struct BlockStatistics {
    std::vector<double> means;
    std::vector<double> errors;
};

// Renders the lit box `runs` times at width x height, seeds 101, 102, ..., through the renderer's
// own camera at (0, 0, 0.9), each run set up by `configure(box)` before the box is prepared, and
// gives the statistics of the blocksX x blocksY blocks' channel means, row after row.
template <typename Configure>
BlockStatistics litBoxBlocks(int const width, int const height, int const blocksX, int const blocksY, int const runs,
                             Configure const& configure) {
    std::vector<std::vector<double>> values(std::size_t(blocksX * blocksY));
    for (int run = 0; run < runs; ++run) {
        LitBox box(width, height, 0);
        configure(box);
        box.setInt(SettingId::SystemRandomSeed, 101 + run);
        box.prepareBox();
        usePerspectiveCamera(box, Pos(0.f, 0.f, 0.9f));
        box.render();
        Bitmap<Rgb, false> const image = readImage(box);
        for (int b = 0; b < blocksX * blocksY; ++b) {
            int const bx = b % blocksX;
            int const by = b / blocksX;
            values[std::size_t(b)].push_back(blockMean(image, bx * width / blocksX, by * height / blocksY,
                                                       (bx + 1) * width / blocksX, (by + 1) * height / blocksY));
        }
    }
    BlockStatistics statistics;
    for (std::vector<double> const& block : values) {
        double mean = 0.;
        for (double const value : block) {
            mean += value / runs;
        }
        double variance = 0.;
        for (double const value : block) {
            variance += (value - mean) * (value - mean) / (runs - 1);
        }
        statistics.means.push_back(mean);
        statistics.errors.push_back(std::sqrt(variance / runs));
    }
    return statistics;
}

} // namespace Tessra::Testing
