#include "base/Lib.h"
#include "base/image/ExrThreads.h"
#include "renderer/frameBuffer/ExrMemoryStreams.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/renderElements/RenderElementData.h"
#include "renderer/renderElements/RenderElementFactory.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/stats/Stats.h"
#include "tests/support/FilmSamples.h"
#include "tests/support/MapSettings.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

// What a master pays for a slave's result: the merge of a whole-image dump of a 1920 x 1080 frame
// buffer with four channels against decoding the same bytes with OpenEXR alone; and what render
// workers pay for the accumulation gate: chunks of samples with and without taking it shared.
namespace Tessra {
namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;
// Samples per chunk in the gate benchmarks: the order of a progressive worker's chunk of visits.
constexpr int CHUNK_SAMPLES = 4096;

SharedPtr<IRenderElement> element(char const* const typeName, char const* const name) {
    RenderElementData data;
    data.typeName = typeName;
    data.name = name;
    return createRenderElement(data);
}

struct Setup {
    Setup() {
        PropertyDescriptor::init();
        settings.setValue<SettingId::ImageWidth>(WIDTH);
        settings.setValue<SettingId::ImageHeight>(HEIGHT);
        settings.setValue<SettingId::AdaptivityEnable>(false);
        settings.setValue<SettingId::DenoiseFilterType>(DenoisingMode::None);
        elements.push(element("Albedo", "SqrBeauty"));
        elements.push(element("Components", "Direct"));
        elements.push(element("Components", "Indirect"));
        source.initFb(&settings, elements);
        // One sample per pixel of weight 1 to 4 into every channel, as a render adds them.
        {
            Testing::FilmSamples samples(source);
            Film::ChunkHold const hold = source.film().holdForChunk();
            for (int y = 0; y < HEIGHT; ++y) {
                for (int x = 0; x < WIDTH; ++x) {
                    auto const value = [x, y](int const c) {
                        Rgb value(float(x % 97) / 97.f, float(y % 89) / 89.f, float(c + 1) * 0.25f);
                        value.w = 1.f;
                        return value;
                    };
                    samples.add(Pixel(x, y), value, 0.f, float(1 + (x + y) % 4));
                }
            }
        }
        source.dumpExr(dump, IFrameBuffer::ExrStats(), Bucket());
        target.initFb(&settings, elements);
    }

    Testing::MapSettings settings;
    Stack<SharedPtr<IRenderElement>> elements;
    Stats stats;
    FrameBuffer source{&stats, false};
    FrameBuffer target{&stats, false};
    Stack<unsigned char, HeapAllocator, int> dump;
};

Setup& setup() {
    static bool const started = Lib::startup();
    benchmark::DoNotOptimize(started);
    static Setup instance;
    return instance;
}

// The master's merge: validation, decoding and the pixel update under the gate.
void mergeDrDump(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.target.accumulateFromExr(s.dump).hasValue());
    }
    state.counters["channels"] = double(s.target.film().channelCount());
    state.SetBytesProcessed(state.iterations() * std::int64_t(s.dump.size()));
}

// OpenEXR alone: every channel of the dump decoded into float planes.
void decodeDrDump(benchmark::State& state) {
    Setup& s = setup();
    Detail::exrThreadCount();
    std::vector<std::vector<float>> planes;
    Imf::FrameBuffer slices;
    {
        MyInputStream stream(s.dump);
        Imf::InputFile const file(stream);
        for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it) {
            planes.emplace_back(std::size_t(WIDTH) * HEIGHT);
            slices.insert(it.name(), Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(planes.back().data()),
                                                sizeof(float), sizeof(float) * WIDTH));
        }
    }
    for (auto _ : state) {
        MyInputStream stream(s.dump);
        Imf::InputFile file(stream, Detail::exrThreadCount());
        file.setFrameBuffer(slices);
        file.readPixels(0, HEIGHT - 1);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(s.dump.size()));
}

// One chunk of samples of a worker, spread over the image like a progressive pass.
void renderChunk(FrameBuffer& frameBuffer, std::uint32_t& seed) {
    for (int i = 0; i < CHUNK_SAMPLES; ++i) {
        seed = seed * 1664525u + 1013904223u;
        Pixel const pixel(int((seed >> 8) % WIDTH), int((seed >> 4) % HEIGHT));
        frameBuffer.film().accumulate(pixel, Rgb(0.5f, 0.25f, 0.125f), 1.f, 1.f, nullptr);
    }
}

// Render workers with the gate taken shared per chunk, as the progressive renderer does.
void chunksWithGate(benchmark::State& state) {
    FrameBuffer& frameBuffer = setup().target;
    std::uint32_t seed = std::uint32_t(state.thread_index()) * 7919u + 1u;
    for (auto _ : state) {
        Film::ChunkHold const gate = frameBuffer.film().holdForChunk();
        renderChunk(frameBuffer, seed);
    }
    state.SetItemsProcessed(state.iterations() * CHUNK_SAMPLES);
}

// The same chunks without the gate.
void chunksWithoutGate(benchmark::State& state) {
    FrameBuffer& frameBuffer = setup().target;
    std::uint32_t seed = std::uint32_t(state.thread_index()) * 7919u + 1u;
    for (auto _ : state) {
        renderChunk(frameBuffer, seed);
    }
    state.SetItemsProcessed(state.iterations() * CHUNK_SAMPLES);
}

// Interleaved, so that both sides of each comparison see the same load.
BENCHMARK(mergeDrDump)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(decodeDrDump)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(mergeDrDump)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(decodeDrDump)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(chunksWithGate)->Threads(4)->UseRealTime();
BENCHMARK(chunksWithoutGate)->Threads(4)->UseRealTime();
BENCHMARK(chunksWithGate)->Threads(4)->UseRealTime();
BENCHMARK(chunksWithoutGate)->Threads(4)->UseRealTime();

} // namespace
} // namespace Tessra
