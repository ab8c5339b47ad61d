#include "renderer/cameras/BakeTextureCamera.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace Tessra {
namespace {

Pixel const TEXTURE(1024, 1024);
constexpr int BATCH = 64;
constexpr int CELLS = 64;

// A UV layout of CELLS x CELLS islands, each a quad of two triangles with a gap around it, as an
// unwrapped mesh gives it; the surface is a bumpy sheet.
CameraData unwrappedMesh() {
    CameraData data;
    data.type = CameraType::TextureBake;
    data.bakeEdgePadding = 2.f;
    data.bakeTriangles.resize(2 * CELLS * CELLS);
    float const cell = 1.f / float(CELLS);
    for (int j = 0; j < CELLS; ++j) {
        for (int i = 0; i < CELLS; ++i) {
            Vector2 const low(float(i) * cell + 0.1f * cell, float(j) * cell + 0.1f * cell);
            Vector2 const high = low + Vector2(0.8f * cell, 0.8f * cell);
            Pos const corner(float(i), float(j), float((i * 7 + j * 3) % 5) * 0.1f);
            for (int half = 0; half < 2; ++half) {
                CameraData::BakeTriangle& triangle = data.bakeTriangles[2 * (j * CELLS + i) + half];
                triangle.uv[0] = low;
                triangle.uv[1] = half == 0 ? Vector2(high.x, low.y) : high;
                triangle.uv[2] = half == 0 ? high : Vector2(low.x, high.y);
                triangle.pos[0] = corner;
                triangle.pos[1] = half == 0 ? Pos(1.f, 0.f, 0.1f) : Pos(1.f, 1.f, 0.f);
                triangle.pos[2] = half == 0 ? Pos(1.f, 1.f, 0.f) : Pos(0.f, 1.f, -0.1f);
                for (Dir& normal : triangle.normal) {
                    normal = Dir(0.1f, -0.05f, 1.f);
                }
            }
        }
    }
    return data;
}

// Batches of texels spread over the texture, some in the gaps between the islands; the figure is
// the time per sample.
void getRaysPerSample(benchmark::State& state) {
    BakeTextureCamera const camera(TEXTURE, unwrappedMesh());
    std::vector<float> times(BATCH, 0.5f);
    std::vector<Vector2> positions(BATCH);
    std::vector<Vector2> lensSamples(BATCH, Vector2(0.5f, 0.5f));
    for (int i = 0; i < BATCH; ++i) {
        positions[i] = Vector2(float((i * 389) % TEXTURE.x) + 0.5f, float((i * 613) % TEXTURE.y) + 0.5f);
    }
    std::vector<WideRGB> weights(BATCH);
    std::vector<LimitedRay> rays(BATCH);
    for (auto _ : state) {
        camera.getRays(Iterator<float const>(times.data()), Iterator<Vector2 const>(positions.data()),
                       Iterator<Vector2 const>(lensSamples.data()), BATCH, Iterator<WideRGB>(weights.data()),
                       Iterator<LimitedRay>(rays.data()));
        benchmark::DoNotOptimize(rays.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

BENCHMARK(getRaysPerSample)->Name("GetRays/BakeTexture/8192triangles");

} // namespace
} // namespace Tessra
