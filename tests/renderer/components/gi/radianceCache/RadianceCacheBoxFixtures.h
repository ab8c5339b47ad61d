#pragma once

#include "renderer/components/gi/radianceCache/RadianceCacheGiSolver.h"
#include "renderer/components/renderers/AbstractRenderer.h"
#include "tests/renderer/components/renderers/RendererFixtures.h"

#include <gtest/gtest.h>

namespace Tessra::Testing {

// A closed room from -1 to 1 (white floor, ceiling, front and back walls, a red wall at -x and a
// green wall at +x, all diffuse) lit by a square area light of 0.5 x 0.5 just under the ceiling,
// facing down; the camera sits under the light looking at the floor, so the light itself is never
// seen. The GI solver is "shading.primarySolver" `solver`; adaptivity is off.
struct LitBox : RenderSession {
    static constexpr int PRIMARY_SOLVER = 102;
    static constexpr int PASS_LIMIT = 144;

    LitBox(int const width, int const height, int const solver) : RenderSession(width, height) {
        setInt(PRIMARY_SOLVER, solver);
        Dir const x(2.f, 0.f, 0.f);
        Dir const y(0.f, 2.f, 0.f);
        Dir const z(0.f, 0.f, 2.f);
        GeometryGroup& white = addGroup();
        addQuad(white, Pos(-1.f, -1.f, -1.f), x, y);
        addQuad(white, Pos(-1.f, -1.f, 1.f), y, x);
        addQuad(white, Pos(-1.f, -1.f, -1.f), z, x);
        addQuad(white, Pos(-1.f, 1.f, -1.f), x, z);
        addInstance(white, diffuse(Rgb(0.7f, 0.7f, 0.7f)));
        GeometryGroup& red = addGroup();
        addQuad(red, Pos(-1.f, -1.f, -1.f), y, z);
        addInstance(red, diffuse(Rgb(0.7f, 0.15f, 0.1f)));
        GeometryGroup& green = addGroup();
        addQuad(green, Pos(1.f, -1.f, -1.f), z, y);
        addInstance(green, diffuse(Rgb(0.15f, 0.6f, 0.15f)));
        GeometryGroup& light = addGroup();
        addQuad(light, Pos(-0.25f, -0.25f, 0.98f), Dir(0.f, 0.5f, 0.f), Dir(0.5f, 0.f, 0.f));
        NativeMtlData emitter;
        emitter.diffuse = ColorOrMap(Rgb(0.f));
        emitter.emission.color = ColorOrMap(Rgb(12.f));
        addInstance(light, makeSharedPtr<NativeMtl>(emitter, ShadowCatcherMode::Ordinary));
    }

    static SharedPtr<NativeMtl> diffuse(Rgb const& albedo) {
        NativeMtlData data;
        data.diffuse = ColorOrMap(albedo);
        return makeSharedPtr<NativeMtl>(data, ShadowCatcherMode::Ordinary);
    }

    void prepareBox() { prepare(Pos(0.f, 0.f, 0.9f)); }

    // The frame's radiance-cache solver; fails the test when the frame made another.
    RadianceCacheGiSolver& solver() {
        auto* const made = dynamic_cast<RadianceCacheGiSolver*>(shading.primarySolver.get());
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
};

} // namespace Tessra::Testing
