/*
 * Times two frame buffer operations at 1920 x 1080: adding samples one by one, and reading the
 * whole beauty back colour-mapped. Both benchmarks build a Setup, which initialises the frame
 * buffer with the wanted number of channels and holds the extra channels' values that accumulate()
 * is handed. That construction, and the readout's fill of the image, run before the timed loop and
 * stay out of the result.
 */
#include "base/Lib.h"
#include "renderer/api/Settings.h"
#include "renderer/renderElements/RenderElementData.h"
#include "renderer/renderElements/RenderElementFactory.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/stats/Stats.h"
#include "tests/support/BuiltinSettings.h"
#include "tests/support/MapSettings.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace Tessra {
namespace {

// The built-in settings with a 1920 x 1080 image and neither adaptivity nor denoising.
Testing::MapSettings frameSettings() {
    Testing::registerBuiltinSettings();
    Testing::MapSettings settings;
    settings.setValue<SettingId::ImageWidth>(1920);
    settings.setValue<SettingId::ImageHeight>(1080);
    settings.setValue<SettingId::DenoiseFilterType>(DenoisingMode::None);
    settings.setValue<SettingId::AdaptivityEnable>(false);
    return settings;
}

// A 1920 x 1080 frame buffer with `channelCount` channels: the beauty and host Alpha elements.
struct Setup {
    explicit Setup(int const channelCount) {
        Stack<SharedPtr<IRenderElement>> elements;
        // Counts from 1 because the beauty is the first channel: 9 channels make eight elements, 1
        // makes none.
        for (int i = 1; i < channelCount; ++i) {
            RenderElementData data;
            data.typeName = "Alpha";
            data.name = String("element") + String(std::to_string(i).c_str());
            elements.push(createRenderElement(data));
        }
        frameBuffer.initFb(&settings, elements);
        // Keeps at least one value, so that data() points at an element even with the beauty
        // alone.
        values.assign(std::size_t(std::max(channelCount - 1, 1)), Rgb(0.3f, 0.5f, 0.7f));
        for (Rgb& value : values) {
            value.w = 1.f;
        }
    }

    // Members are destroyed in reverse order, so the settings and stats outlive the frame buffer
    // that is given their addresses.
    Testing::MapSettings settings = frameSettings();
    Stats stats;
    FrameBuffer frameBuffer{&stats, false};
    std::vector<Rgb> values;
};

// Samples into consecutive pixels, as a renderer's bucket walks its rows.
void accumulateSamples(benchmark::State& state) {
    Setup setup(int(state.range(0)));
    Iterator<Rgb const> const entries(setup.values.data());
    int x = 0;
    int y = 0;
    for (auto _ : state) {
        setup.frameBuffer.film().accumulate(Pixel(x, y), Rgb(0.2f, 0.4f, 0.6f), 1.f, 1.f, &entries);
        // After pixel (1919, 1079) the walk returns to (0, 0), so a long run never leaves the
        // image.
        if (++x == 1920) {
            x = 0;
            y = y == 1079 ? 0 : y + 1;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(accumulateSamples)->Arg(2)->Arg(9)->Arg(20);

// A full colour-mapped readout of the beauty, as the host reads an image for saving.
void colorMappedReadout(benchmark::State& state) {
    // Static, so the library starts once although this function runs for several arguments.
    static bool const started = Lib::startup();
    benchmark::DoNotOptimize(started);
    Setup setup(1);
    Iterator<Rgb const> const entries(setup.values.data());
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
            // Red and green climb from 0 to just under 2 (1919 / 960), so the mapping also meets
            // values above 1.
            setup.frameBuffer.film().accumulate(Pixel(x, y), Rgb(x / 960.f, y / 540.f, 0.5f), 1.f, 1.f, &entries);
        }
    }
    Flags<GetRegionFlags> flags = Flags<GetRegionFlags>(GetRegionFlags::COLOR_MAPPED) | GetRegionFlags::FLIP_VERTICAL;
    if (state.range(0) != 0) {
        flags |= GetRegionFlags::PARALLEL;
    }
    for (auto _ : state) {
        Bitmap<Rgb, false> const image = setup.frameBuffer.getRegion(-1, flags, Bucket());
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
// Wall time, since the main thread's CPU time would miss work done on other threads.
BENCHMARK(colorMappedReadout)->ArgName("parallel")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace Tessra
