#include "renderer/shaders/SkyShader.h"

#include "base/common/Exception.h"
#include "renderer/scene/Sun.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

// Sky radiance per direction for each sky model, over directions spread across the whole sphere
// (about a third of them take the ground), as an environment seen by incoherent rays asks for it.
namespace Tessra {
namespace {

std::vector<Dir> sphereDirections(int const count) {
    std::vector<Dir> directions;
    std::uint32_t seed = 17u;
    auto const uniform = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / 16777216.f;
    };
    for (int i = 0; i < count; ++i) {
        float const z = 2.f * uniform() - 1.f;
        float const phi = 6.2831855f * uniform();
        float const r = std::sqrt(std::max(0.f, 1.f - z * z));
        directions.emplace_back(r * std::cos(phi), r * std::sin(phi), z);
    }
    return directions;
}

void BM_SkyShaderEvalSky(benchmark::State& state) {
    SkyParams params;
    params.model = int(state.range(0));
    Sun sun;
    sun.dirTo = Dir(0.6f, 0.f, 0.8f);
    sun.color = Rgb(2000.f, 1800.f, 1500.f);
    sun.active = true;
    SkyShader shader;
    try {
        shader.init(&params, &sun);
    } catch (Exception const& e) {
        state.SkipWithError(e.what());
        return;
    }
    std::vector<Dir> const directions = sphereDirections(4096);
    for (auto _ : state) {
        for (Dir const& d : directions) {
            benchmark::DoNotOptimize(shader.evalSky(d));
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(directions.size()));
}
BENCHMARK(BM_SkyShaderEvalSky)->ArgName("model")->Arg(0)->Arg(1)->Arg(2);

} // namespace
} // namespace Tessra
