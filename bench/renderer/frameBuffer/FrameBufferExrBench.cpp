#include "base/Lib.h"
#include "base/image/ExrThreads.h"
#include "renderer/frameBuffer/ExrMemoryStreams.h"
#include "renderer/frameBuffer/FbExrNames.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/stats/Stats.h"
#include "tests/support/FilmSamples.h"
#include "tests/support/MapSettings.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfThreading.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace Tessra {
namespace {

constexpr int WIDTH = 3840;
constexpr int HEIGHT = 2160;

using Bytes = Stack<unsigned char, HeapAllocator, int>;
using Plane = std::vector<float>;

// A value like a render's: a smooth gradient with a little per-pixel noise.
float renderLike(int const x, int const y, int const lane) {
    std::uint32_t hash =
        std::uint32_t(x) * 0x9E3779B1u ^ std::uint32_t(y) * 0x85EBCA77u ^ std::uint32_t(lane) * 0xC2B2AE3Du;
    hash ^= hash >> 15;
    hash *= 0x2C1B3C6Du;
    hash ^= hash >> 12;
    float const noise = float(hash & 0xFFFF) / 65535.f - 0.5f;
    return 0.5f + 0.4f * std::sin(float(x) * 0.003f + float(lane)) * std::cos(float(y) * 0.004f) + 0.05f * noise;
}

// A 3840 x 2160 frame buffer of nine channels (the beauty and the full denoiser's elements) with
// render-like values, its dump, and the same data as the float planes of a plain file.
struct Setup {
    Setup() {
        PropertyDescriptor::init();
        settings.setValue<SettingId::ImageWidth>(WIDTH);
        settings.setValue<SettingId::ImageHeight>(HEIGHT);
        settings.setValue<SettingId::DenoiseFilterType>(DenoisingMode::Full);
        Stack<SharedPtr<IRenderElement>> none;
        frameBuffer.initFb(&settings, none);
        // Step 1: one sample per pixel of weight 1 to 4, alpha 1, into every channel, as a render
        // adds them.
        Film const& film = frameBuffer.film();
        {
            Testing::FilmSamples samples(frameBuffer);
            Film::ChunkHold const hold = film.holdForChunk();
            for (int y = 0; y < HEIGHT; ++y) {
                for (int x = 0; x < WIDTH; ++x) {
                    auto const value = [x, y](int const c) {
                        Rgb value(renderLike(x, y, 3 * c), renderLike(x, y, 3 * c + 1), renderLike(x, y, 3 * c + 2));
                        value.w = 1.f;
                        return value;
                    };
                    samples.add(Pixel(x, y), value, 1.f, float(1 + (x + y) % 4));
                }
            }
        }
        // Step 2: the same means, alphas and weights as float planes.
        std::vector<std::string> const prefixes = exrChannelPrefixes(frameBuffer.layout());
        for (int c = 0; c < film.channelCount(); ++c) {
            for (char const* const lane : {"R", "G", "B"}) {
                names.push_back(c == 0 ? std::string(lane) : prefixes[std::size_t(c)] + lane);
            }
        }
        names.push_back("A");
        names.push_back(WEIGHTS_CHANNEL_NAME);
        planes.assign(names.size(), Plane(std::size_t(WIDTH) * HEIGHT));
        for (std::size_t p = 0; p + 2 < names.size(); ++p) {
            Rgb const* const pixels = film.pixels(int(p / 3));
            for (std::size_t i = 0; i < planes[p].size(); ++i) {
                planes[p][i] = (&pixels[i].r)[p % 3];
            }
        }
        for (std::size_t i = 0; i < planes.back().size(); ++i) {
            planes[names.size() - 2][i] = 1.f;
            planes.back()[i] = film.pixels(0)[i].w;
        }
        frameBuffer.dumpExr(dump, IFrameBuffer::ExrStats(), Bucket());
    }

    Imf::FrameBuffer planeSlices() {
        Imf::FrameBuffer slices;
        for (std::size_t p = 0; p < names.size(); ++p) {
            slices.insert(names[p], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(planes[p].data()), sizeof(float),
                                               sizeof(float) * WIDTH));
        }
        return slices;
    }

    Testing::MapSettings settings;
    Stats stats;
    FrameBuffer frameBuffer{&stats, false};
    Bytes dump;
    std::vector<std::string> names;
    std::vector<Plane> planes;
};

Setup& setup() {
    static bool const started = Lib::startup();
    benchmark::DoNotOptimize(started);
    static Setup instance;
    return instance;
}

// OpenEXR's thread count for a benchmark: its argument.
void useExrThreads(benchmark::State const& state) {
    Detail::exrThreadCount();
    Imf::setGlobalThreadCount(int(state.range(0)));
}

void reportBytes(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * std::int64_t(setup().names.size()) * WIDTH * HEIGHT * 4);
}

// The frame-buffer dump into memory (the stack keeps its storage between iterations).
void dumpFrameBuffer(benchmark::State& state) {
    Setup& s = setup();
    useExrThreads(state);
    Bytes out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.frameBuffer.dumpExr(out, IFrameBuffer::ExrStats(), Bucket()));
    }
    reportBytes(state);
}

// A plain OpenEXR write of the same channels from float planes, same compression and threads.
void writePlainFile(benchmark::State& state) {
    Setup& s = setup();
    useExrThreads(state);
    Bytes out;
    Imf::Header header(WIDTH, HEIGHT);
    for (std::string const& name : s.names) {
        header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    }
    Imf::FrameBuffer const slices = s.planeSlices();
    for (auto _ : state) {
        MyOutputStream stream(out);
        Imf::OutputFile file(stream, header, Imf::globalThreadCount());
        file.setFrameBuffer(slices);
        file.writePixels(HEIGHT);
    }
    reportBytes(state);
}

// The merge of the dump into the frame buffer.
void mergeDump(benchmark::State& state) {
    Setup& s = setup();
    useExrThreads(state);
    Stats stats;
    FrameBuffer target(&stats, false);
    Stack<SharedPtr<IRenderElement>> none;
    target.initFb(&s.settings, none);
    for (auto _ : state) {
        benchmark::DoNotOptimize(target.accumulateFromExr(s.dump).hasValue());
    }
    reportBytes(state);
}

// A plain OpenEXR read of the dump's channels into float planes.
void readPlainFile(benchmark::State& state) {
    Setup& s = setup();
    useExrThreads(state);
    Imf::FrameBuffer const slices = s.planeSlices();
    for (auto _ : state) {
        MyInputStream stream(s.dump);
        Imf::InputFile file(stream, Imf::globalThreadCount());
        file.setFrameBuffer(slices);
        file.readPixels(0, HEIGHT - 1);
    }
    reportBytes(state);
}

// The colour-mapped beauty at every fourth pixel and row, against the full colour-mapped readout.
void mappedPreviewStep4(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.frameBuffer.getRegionPreview(-1, 4, 4, GetRegionFlags::COLOR_MAPPED, Bucket()));
    }
}

void mappedRegion(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.frameBuffer.getRegion(-1, GetRegionFlags::COLOR_MAPPED, Bucket()));
    }
}

BENCHMARK(dumpFrameBuffer)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(writePlainFile)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(mergeDump)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(readPlainFile)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(mappedPreviewStep4)->Unit(benchmark::kMillisecond);
BENCHMARK(mappedRegion)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Tessra
