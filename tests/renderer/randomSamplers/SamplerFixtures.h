#pragma once

#include "renderer/randomSamplers/PixelSampler.h"
#include "tests/support/MapSettings.h"

#include <vector>

namespace Tessra {
class Scheduler;
}

namespace Tessra::Testing {

// What a random sampler takes: the settings of its image and seed, and optionally a scheduler.
class SamplerParts {
public:
    explicit SamplerParts(int const width = 4, int const height = 3, int const seed = 1234,
                            Scheduler* const scheduler = nullptr)
        : scheduler(scheduler) {
        // Set unchecked: an empty image is a size a host refuses to store.
        settings.setUnchecked(SettingId::ImageWidth, Abstract::Settings::Property::makeInt(width));
        settings.setUnchecked(SettingId::ImageHeight, Abstract::Settings::Property::makeInt(height));
        setInt(SettingId::SystemRandomSeed, seed);
    }

    void setInt(SettingId const id, int const value) {
        settings.setProperty(id, Abstract::Settings::Property::makeInt(value));
    }

    MapSettings settings;
    Scheduler* scheduler;
};

// The values of a few one- and two-dimensional draws of every id a path tracer uses, over
// `passes` samples.
inline std::vector<float> drawSequence(Abstract::PixelSampler& sampler, int const passes = 3) {
    std::vector<float> values;
    for (int pass = 0; pass < passes; ++pass) {
        for (int id = 0; id < RANDOM_ID_COUNT - 1; ++id) {
            // Samplers that give an id one sequence value write only the first element.
            float r1[2] = {-1.f, -1.f};
            Vector2 r2[2] = {Vector2(-1.f, -1.f), Vector2(-1.f, -1.f)};
            sampler.getR1(RandomId(id), 2, r1);
            sampler.getR2(RandomId(id), 2, r2);
            values.insert(values.end(), {r1[0], r1[1], r2[0].x, r2[0].y, r2[1].x, r2[1].y});
        }
        sampler.nextPass();
    }
    return values;
}

} // namespace Tessra::Testing
