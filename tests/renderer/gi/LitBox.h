#pragma once

#include "renderer/renderers/AbstractRenderer.h"
#include "tests/renderer/renderers/RendererFixtures.h"
#include "tests/support/QuadScene.h"
#include "tests/support/RefusingGiSolver.h"

#include <gtest/gtest.h>

#include <vector>

namespace Tessra::Testing {

// A closed room from -1 to 1 (white floor, ceiling, front and back walls, a red wall at -x and a
// green wall at +x, all diffuse) lit by a square area light of 0.5 x 0.5 just under the ceiling,
// facing down; the camera sits under the light looking at the floor, so the light itself is never
// seen. The GI solver is "shading.primarySolver" `solver`; adaptivity is off.
struct LitBox : RenderSession {
    LitBox(int const width, int const height, int const solver)
        : RenderSession(width, height), mWidth(width), mHeight(height) {
        setInt(SettingId::ShadingPrimarySolver, solver);
        addLitRoom(
            [this]() -> GeometryGroup& { return addGroup(); },
            [this](GeometryGroup& group, SharedPtr<NativeMtl> const& material) { addInstance(group, material); });
    }

    void prepareBox() { prepare(Pos(0.f, 0.f, 0.9f)); }

    // Every bounce of the prepared frame path-traced by the shading core itself: both GI solvers
    // refuse every lookup.
    void refuseLookups() {
        SharedPtr<Abstract::PrimaryGiSolver> const refusing(makeSharedPtr<RefusingGiSolver>());
        shading.installSolvers(refusing, refusing);
    }

    // The frame's primary GI solver as the type the test expects; fails the test when the frame
    // made another.
    template <typename Solver>
    Solver& solver() {
        auto* const made = dynamic_cast<Solver*>(shading.primarySolver().get());
        EXPECT_NE(made, nullptr);
        return *made;
    }

    // The mean of the three channels of the beauty over the pixels [x0, x1) x [y0, y1).
    double blockMean(int const x0, int const y0, int const x1, int const y1) const {
        double sum = 0.;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                Rgb const& pixel = beauty(x, y);
                sum += double(pixel.r) + double(pixel.g) + double(pixel.b);
            }
        }
        return sum / (3. * double(x1 - x0) * double(y1 - y0));
    }

    // The mean of each block of a 4 x 3 grid over the image, row by row.
    std::vector<double> blockMeans() const {
        std::vector<double> means;
        for (int by = 0; by < 3; ++by) {
            for (int bx = 0; bx < 4; ++bx) {
                means.push_back(
                    blockMean(bx * mWidth / 4, by * mHeight / 3, (bx + 1) * mWidth / 4, (by + 1) * mHeight / 3));
            }
        }
        return means;
    }

    // The block means of the box at width x height path-traced bounce after bounce by the shading
    // core itself (every lookup refused) at `passes` passes a pixel.
    static std::vector<double> pathTracedBlocks(int const width, int const height, int const passes) {
        LitBox traced(width, height, 0);
        traced.setInt(SettingId::ProgressivePassLimit, passes);
        traced.prepareBox();
        traced.refuseLookups();
        traced.render();
        return traced.blockMeans();
    }

    // Expects each block mean of the rendered image within `tolerance` of the reference's, relative;
    // every reference block is lit (above `darkest`).
    void expectBlocksNear(std::vector<double> const& reference, double const tolerance, double const darkest,
                          char const* const name = "") const {
        std::vector<double> const seen = blockMeans();
        ASSERT_EQ(seen.size(), reference.size());
        for (std::size_t b = 0; b < seen.size(); ++b) {
            ASSERT_GT(reference[b], darkest) << name << ", block " << b;
            EXPECT_NEAR(seen[b] / reference[b], 1., tolerance) << name << ", block " << b % 4 << ", " << b / 4;
        }
    }

private:
    int mWidth;
    int mHeight;
};

} // namespace Tessra::Testing
