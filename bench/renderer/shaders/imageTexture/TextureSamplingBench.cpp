#include "base/Lib.h"
#include "base/io/MemoryInputStream.h"
#include "renderer/shaders/imageTexture/ImageTexture.h"
#include "renderer/shaders/imageTexture/TextureSampling.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace Tessra {
namespace {

constexpr int SIZE = 4096;
constexpr int POSITIONS = 1 << 16;

// An uncompressed 32-bit TGA of SIZE x SIZE pixels of noise.
std::vector<std::uint8_t> noiseTga() {
    std::vector<std::uint8_t> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = SIZE & 0xff;
    bytes[13] = SIZE >> 8;
    bytes[14] = SIZE & 0xff;
    bytes[15] = SIZE >> 8;
    bytes[16] = 32;
    std::mt19937 random(7);
    bytes.resize(18 + std::size_t(SIZE) * SIZE * 4);
    for (std::size_t i = 18; i < bytes.size(); ++i) {
        bytes[i] = std::uint8_t(random());
    }
    return bytes;
}

// The texture and the lookup positions, made once.
struct Fixture {
    Fixture() {
        Lib::startup();
        std::vector<std::uint8_t> const bytes = noiseTga();
        Io::MemoryInputStream stream(bytes.data(), std::int64_t(bytes.size()));
        texture = makeSharedPtr<ImageTexture>(stream, ImageFormat::TGA);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> coordinate(-0.5f, 1.5f);
        for (int i = 0; i < POSITIONS; ++i) {
            scatteredU.push_back(coordinate(random));
            scatteredV.push_back(coordinate(random));
        }
        // Rows of neighbouring pixels a third of a texel apart, as a camera's rays meet a surface.
        for (int i = 0; i < POSITIONS; ++i) {
            coherentU.push_back(0.2f + float(i % 256) / (3.0f * SIZE));
            coherentV.push_back(0.3f + float(i / 256) / (3.0f * SIZE));
        }
    }

    SharedPtr<ImageTexture> texture;
    std::vector<float> scatteredU;
    std::vector<float> scatteredV;
    std::vector<float> coherentU;
    std::vector<float> coherentV;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Lookups of level 0; the arguments are the gamma (x 10) and whether the positions are coherent
// (1) or scattered over the whole texture (0).
void lookups(benchmark::State& state, TextureShader::InterpolationMode interpolation) {
    Fixture& f = fixture();
    TextureShader::Config config;
    config.image = f.texture;
    config.interpolation = interpolation;
    config.wrapModeU = UvMapper::WrapMode::Repeat;
    config.wrapModeV = UvMapper::WrapMode::Mirror;
    config.gamma = float(state.range(0)) / 10.0f;
    std::vector<float> const& u = state.range(1) ? f.coherentU : f.scatteredU;
    std::vector<float> const& v = state.range(1) ? f.coherentV : f.scatteredV;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TextureSampling::sampleMipMap(u[i], v[i], 0, config));
        i = (i + 1) & (POSITIONS - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Bilinear(benchmark::State& state) {
    lookups(state, TextureShader::InterpolationMode::Bilinear);
}
void BM_Bicubic(benchmark::State& state) {
    lookups(state, TextureShader::InterpolationMode::Bicubic);
}
void BM_Nearest(benchmark::State& state) {
    lookups(state, TextureShader::InterpolationMode::Nearest);
}

// Gamma 1 (the stored gamma: a scale), 2.2 (the table) and 1.8 (a power).
BENCHMARK(BM_Bilinear)->ArgsProduct({{10, 22, 18}, {0, 1}});
BENCHMARK(BM_Bicubic)->ArgsProduct({{10, 22, 18}, {0, 1}});
BENCHMARK(BM_Nearest)->ArgsProduct({{22}, {0, 1}});

// Decoding and the whole mip chain of the 4096 x 4096 picture.
void BM_LoadWithMipChain(benchmark::State& state) {
    fixture();
    std::vector<std::uint8_t> const bytes = noiseTga();
    for (auto _ : state) {
        Io::MemoryInputStream stream(bytes.data(), std::int64_t(bytes.size()));
        ImageTexture const texture(stream, ImageFormat::TGA);
        benchmark::DoNotOptimize(texture.levelCount());
    }
}
BENCHMARK(BM_LoadWithMipChain)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Tessra
