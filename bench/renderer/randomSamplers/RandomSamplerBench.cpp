/*
 * Measures how fast the random samplers deliver numbers, for each sampler type from 0 to 8. Every
 * benchmark builds settings for one type, asks the components factory for the sampler and takes a
 * per-pixel sampler from it before drawing. One benchmark replays the draw pattern of whole paths
 * over many pixels; the other two repeat a single draw at one pixel.
 */
#include "renderer/api/Settings.h"
#include "renderer/randomSamplers/RandomSampler.h"
#include "renderer/core/ComponentsFactory.h"
#include "renderer/settingIds/SettingsEnums.h"
#include "tests/support/BuiltinSettings.h"
#include "tests/support/MapSettings.h"

#include <benchmark/benchmark.h>

using namespace Tessra;

namespace {

// The built-in settings with a 64 x 64 image and one sampler type.
Testing::MapSettings samplerSettings(RandomType const sampler) {
    Testing::registerBuiltinSettings();
    Testing::MapSettings settings;
    settings.setValue<SettingId::ImageWidth>(64);
    settings.setValue<SettingId::ImageHeight>(64);
    settings.setValue<SettingId::SystemRandomSampler>(sampler);
    settings.setValue<SettingId::SystemRandomSeed>(1234);
    return settings;
}

// The draws of one path-tracing sample: filter, camera, time, then a 2-D and a 1-D draw per bounce.
constexpr int BOUNCES = 8;

void drawPath(Abstract::PixelSampler& pixel) {
    Vector2 pair;
    float value;
    pixel.getR2(RandomId::Filter, 1, &pair);
    // Later draws overwrite the same variable, so without this the compiler could drop work whose
    // result is not read.
    benchmark::DoNotOptimize(pair);
    pixel.getR2(RandomId::Camera, 1, &pair);
    benchmark::DoNotOptimize(pair);
    pixel.getR1(RandomId::Time, 1, &value);
    benchmark::DoNotOptimize(value);
    for (int depth = 0; depth < BOUNCES; ++depth) {
        // The 2-D draw has an id of its own at every depth, while the 1-D draws of all bounces
        // share one id.
        pixel.getR2(randomIdAt(RandomId::EyeBounce, depth), 1, &pair);
        benchmark::DoNotOptimize(pair);
        pixel.getR1(RandomId::Other, 1, &value);
        benchmark::DoNotOptimize(value);
    }
    pixel.nextPass();
}

// Items are single getR1/getR2 calls; nextPass runs once per path.
void BM_SamplerDraws(benchmark::State& state) {
    Testing::MapSettings settings = samplerSettings(RandomType(state.range(0)));
    AutoPtr<Abstract::RandomSampler> const sampler = ComponentsFactory::getRandomSampler(settings, nullptr);
    int pixel = 0;
    for (auto _ : state) {
        // Walks the 64 x 64 image row by row and wraps after 4096 paths: path 70 lands on pixel
        // (6, 1). Fetching the pixel sampler is part of the measured time.
        drawPath(*sampler->getPixelSampler(pixel & 63, (pixel >> 6) & 63));
        ++pixel;
    }
    // Three draws before the bounces and two at each of the 8 bounces make 19 items per path.
    state.SetItemsProcessed(state.iterations() * (3 + 2 * BOUNCES));
    state.SetLabel(String::toNative(Detail::enumToString(RandomType(state.range(0)))).cStr());
}

// Single calls of one count for an id that no sampler puts on a sequence: the generators' cost.
void BM_GetR1(benchmark::State& state) {
    Testing::MapSettings settings = samplerSettings(RandomType(state.range(0)));
    AutoPtr<Abstract::RandomSampler> const sampler = ComponentsFactory::getRandomSampler(settings, nullptr);
    Abstract::PixelSampler& pixel = *sampler->getPixelSampler(5, 7);
    float value;
    // nextPass is not called here, so the draws follow one another at one pixel, and fetching its
    // sampler above stays outside the timing.
    for (auto _ : state) {
        pixel.getR1(RandomId::Other, 1, &value);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(String::toNative(Detail::enumToString(RandomType(state.range(0)))).cStr());
}

void BM_GetR2(benchmark::State& state) {
    Testing::MapSettings settings = samplerSettings(RandomType(state.range(0)));
    AutoPtr<Abstract::RandomSampler> const sampler = ComponentsFactory::getRandomSampler(settings, nullptr);
    Abstract::PixelSampler& pixel = *sampler->getPixelSampler(5, 7);
    Vector2 pair;
    for (auto _ : state) {
        pixel.getR2(RandomId::Other, 1, &pair);
        benchmark::DoNotOptimize(pair);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(String::toNative(Detail::enumToString(RandomType(state.range(0)))).cStr());
}

BENCHMARK(BM_SamplerDraws)->DenseRange(0, 8);
BENCHMARK(BM_GetR1)->DenseRange(0, 8);
BENCHMARK(BM_GetR2)->DenseRange(0, 8);

} // namespace
