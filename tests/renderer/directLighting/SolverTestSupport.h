#pragma once

#include "base/common/AutoPtr.h"
#include "renderer/shadingContext/CachedLights.h"
#include "renderer/directLighting/DirectLightingSolver.h"
#include "renderer/directLighting/DirectSolverParts.h"
#include "renderer/scene/Scene.h"
#include "renderer/lights/Light.h"
#include "tests/renderer/directLighting/SampleCall.h"
#include "tests/support/MapSettings.h"
#include "tests/support/TestLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace Tessra::Testing {

// A light with a given power and position whose estimate (and bound) at a point is
// flux / (1 + d^2) unless a test gives its own; it has no culling plane and any normal. It counts
// the samples it was asked for; `rejectAll` makes it write none.
inline std::unique_ptr<TestLight> countingLight(float const flux, Pos const& center, bool const environment = false) {
    auto light = std::make_unique<TestLight>(flux, center, BoundingBox<Pos>{center, center}, Dir(0.f, 0.f, -1.f));
    light->normalBox = BoundingBox<Pos>{Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 1.f)};
    light->oneSided = false;
    light->environment = environment;
    light->estimateAt = TestLight::inverseSquare;
    light->boundAt = [](TestLight const& self, Pos const& position) { return self.estimateAt(self, position); };
    return light;
}

// What a solver takes of a frame without geometry: the built-in settings (the registry must be set
// up); and a list of counting lights.
class SolverSession {
public:

    TestLight& add(float const flux, Pos const& center, bool const environment = false) {
        owned.push_back(countingLight(flux, center, environment));
        return *owned.back();
    }

    // The light list of every light added so far, weighted by flux.
    LightList lightList() const {
        LightList list;
        for (auto const& light : owned) {
            list.push(ObjEntry<Abstract::Light>{light.get(), 0.f, 0.f});
        }
        return list;
    }

    void setFloat(SettingId const id, float const value) {
        settings.setProperty(id, Abstract::Settings::Property::makeFloat(value));
    }

    MapSettings settings;
    DirectSolverParts parts{settings};
    std::vector<std::unique_ptr<TestLight>> owned;
};

// Checks at the point that the selection probabilities of all lights sum to 1, that the pdf of
// every written sample is its light's selection probability, and that the pick frequencies over
// 10^6 draws match the probabilities within 1 %.
inline void expectConsistentSelection(Abstract::DirectLightingSolver const& solver,
                                      std::vector<std::unique_ptr<TestLight>> const& lights, Pos const& position,
                                      Dir const& normal, std::uint32_t const seed) {
    CachedLights cached;
    cached.newPoint();
    std::vector<double> probabilities;
    double sum = 0.;
    for (auto const& light : lights) {
        float const p = solver.lightSelectionProb(0.5f, position, normal, FrontSide, light.get(), cached);
        probabilities.push_back(light->solverIndex < 0 ? 0. : p);
        sum += probabilities.back();
        light->asked = 0;
    }
    EXPECT_NEAR(sum, 1., 1e-5);

    constexpr int BATCHES = 15625; // 10^6 draws
    SampleCall batch(position, normal, FrontSide);
    std::mt19937 engine(seed);
    for (int b = 0; b < BATCHES; ++b) {
        batch.draw(engine, 64);
        int const written = solver.getLightSamples(batch.context, 64, cached);
        ASSERT_EQ(written, 64);
    }
    // Pdfs: one more batch, each sample's pdf against its light's probability.
    batch.draw(engine, 64);
    int const written = solver.getLightSamples(batch.context, 64, cached);
    for (int i = 0; i < written; ++i) {
        for (std::size_t k = 0; k < lights.size(); ++k) {
            if (lights[k]->center.x == batch.positions[i].x && lights[k]->center.y == batch.positions[i].y &&
                lights[k]->center.z == batch.positions[i].z) {
                EXPECT_NEAR(batch.samples[i].pdf, probabilities[k], 1e-6 * (1. + probabilities[k])) << k;
            }
        }
    }
    for (std::size_t k = 0; k < lights.size(); ++k) {
        double const frequency = double(lights[k]->asked) / (64. * (BATCHES + 1));
        EXPECT_NEAR(frequency, probabilities[k], 0.01) << "light " << k;
    }
}

} // namespace Tessra::Testing
