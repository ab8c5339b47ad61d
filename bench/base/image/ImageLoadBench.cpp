/*
 * Measures loading one generated 4096 by 4096 picture from an EXR and from a PNG file. The first
 * benchmark that runs starts the library and writes both files through a shared static object, and
 * later runs reuse them. Each timed iteration constructs an image from its path and drops it
 * again.
 */
#include "base/Lib.h"
#include "base/image/Image.h"
#include "base/image/ImageSaver.h"
#include "base/io/FilePath.h"
#include "tests/support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace Tessra {
namespace {

constexpr int SIZE = 4096;

// A smooth picture with alpha, so that neither format compresses it to nothing.
class GradientBitmap final : public Abstract::BitmapIterator {
public:
    Pixel getSize() const override { return Pixel(SIZE, SIZE); }
    Float4 getPixel(Pixel const& position, float& alpha) override {
        // Positions run from 0 to 4095, so u and v stay below 1: alpha goes from 0.5 to just under
        // 1 and blue never quite reaches 0.
        float const u = float(position.x) / SIZE;
        float const v = float(position.y) / SIZE;
        alpha = 0.5f + 0.5f * u * v;
        return Float4(u, v, 1.0f - u * v, 0.0f);
    }
};

// Writes both pictures once into a temporary folder and removes it at exit.
class Pictures {
public:
    Pictures() {
        Lib::startup();
        GradientBitmap bitmap;
        saveImage(path("picture.exr"), bitmap, true, ImageFormat::EXR);
        saveImage(path("picture.png"), bitmap, true, ImageFormat::PNG);
    }
    // The body runs before members are destroyed, so the library shuts down first and the folder
    // goes afterwards.
    ~Pictures() { Lib::shutdown(); }

    FilePath path(char const* const name) const { return mFolder.filePath(name); }

private:
    Testing::TemporaryFolder const mFolder{"tessra-image-bench"};
};

Pictures const& pictures() {
    static Pictures const instance;
    return instance;
}

void loadPicture(benchmark::State& state, char const* const name) {
    // Fetched ahead of the loop, so that writing the pictures on first use is not timed.
    FilePath const path = pictures().path(name);
    for (auto _ : state) {
        Image const image(path, ImageFormat::FROM_FILE_NAME);
        benchmark::DoNotOptimize(image.data().data());
    }
    // One item is one pixel, 16777216 per iteration.
    state.SetItemsProcessed(state.iterations() * std::int64_t(SIZE) * SIZE);
}

void BM_LoadExr4096Rgba(benchmark::State& state) {
    loadPicture(state, "picture.exr");
}
BENCHMARK(BM_LoadExr4096Rgba)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadPng4096Rgba(benchmark::State& state) {
    loadPicture(state, "picture.png");
}
BENCHMARK(BM_LoadPng4096Rgba)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace Tessra
