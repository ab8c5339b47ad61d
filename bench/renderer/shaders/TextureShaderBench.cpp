/*
 * Times single filtered texture lookups for several interpolation modes and gammas. A noise image
 * is written to memory as a TGA file and decoded once, and every variant then shares it. Each run
 * configures its own shader and steps through a fixed set of points and footprints, one lookup per
 * iteration.
 */
#include "base/Lib.h"
#include "base/io/MemoryInputStream.h"
#include "renderer/shaders/TextureShader.h"
#include "renderer/shaders/imageTexture/ImageTexture.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace Tessra {
namespace {

constexpr int SIZE = 512;
constexpr int POINTS = 1024;

// A 512 x 512 RGB texture of 8-bit noise, as an uncompressed TGA.
SharedPtr<ImageTexture> loadNoiseTexture() {
    std::vector<std::uint8_t> bytes(18, 0);
    bytes[2] = 2;
    // Width and height are stored as two bytes each, low byte first: 512 becomes 0 and then 2.
    bytes[12] = SIZE & 0xff;
    bytes[13] = SIZE >> 8;
    bytes[14] = SIZE & 0xff;
    bytes[15] = SIZE >> 8;
    bytes[16] = 24;
    std::mt19937 random(7);
    for (int i = 0; i < SIZE * SIZE * 3; ++i) {
        // Keeps the low 8 bits of each random number. Three bytes per pixel must follow the
        // header, to match the 24 bits declared there.
        bytes.push_back(std::uint8_t(random()));
    }
    Io::MemoryInputStream stream(bytes.data(), std::int64_t(bytes.size()));
    return TextureShader::getImageTexture(stream, ImageFormat::TGA);
}

// Made once; its levels are built on the started library's scheduler.
SharedPtr<ImageTexture> const& noiseTexture() {
    static bool const started = Lib::startup();
    // Depends on the line above having run first. If startup fails, the pointer stays empty and
    // nothing is loaded.
    static SharedPtr<ImageTexture> const texture = started ? loadNoiseTexture() : SharedPtr<ImageTexture>();
    return texture;
}

// Points over a few repeats of the texture; footprints from a tenth of a texel to the whole image.
struct Points {
    Points() {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> position(-2.f, 2.f);
        std::uniform_real_distribution<float> exponent(-12.f, 0.f);
        for (int i = 0; i < POINTS; ++i) {
            point[i] = Pos(position(random), position(random), 0.f);
            // Uniform exponents give each doubling of size an equal share of the points. An
            // exponent of -9 gives 1/512, the width of one texel, and a footprint of 2/512.
            float const size = std::exp2(exponent(random));
            footprint[i] = Dir(2.f * size, 2.f * size, 0.f);
        }
    }

    Pos point[POINTS];
    Dir footprint[POINTS];
};

void evalFiltered(benchmark::State& state, TextureShader::InterpolationMode const mode, float const gamma) {
    TextureShader shader;
    TextureShader::Config config;
    config.image = noiseTexture();
    config.interpolation = mode;
    config.gamma = gamma;
    shader.configure(config);
    Points const points;
    int i = 0;
    for (auto _ : state) {
        bool outside = false;
        benchmark::DoNotOptimize(shader.eval(points.point[i], points.footprint[i], outside, true));
        // Wraps after the last point, so any number of iterations stays inside the arrays.
        i = (i + 1) % POINTS;
    }
}

BENCHMARK_CAPTURE(evalFiltered, bilinearGammaTable, TextureShader::InterpolationMode::Bilinear, 2.2f);
BENCHMARK_CAPTURE(evalFiltered, bilinearLinear, TextureShader::InterpolationMode::Bilinear, 1.f);
BENCHMARK_CAPTURE(evalFiltered, bilinearGammaPower, TextureShader::InterpolationMode::Bilinear, 1.8f);
// This run and the next use the gamma of the first one, so these three differ only in
// interpolation.
BENCHMARK_CAPTURE(evalFiltered, bicubic, TextureShader::InterpolationMode::Bicubic, 2.2f);
BENCHMARK_CAPTURE(evalFiltered, nearest, TextureShader::InterpolationMode::Nearest, 2.2f);

} // namespace
} // namespace Tessra
