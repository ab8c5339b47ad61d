#include "bench/renderer/support/BareRoomRays.h"
#include "bench/renderer/support/ImageError.h"
#include "bench/renderer/support/SceneSessions.h"
#include "renderer/gi/photonMap/PhotonMapGiSolver.h"
#include "renderer/gi/vpl/VplGiSolver.h"

#include "renderer/renderers/AbstractRenderer.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/shadingContext/ShadeResult.h"
#include "tests/support/RefusingGiSolver.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

// The light-path GI solvers on the million-triangle room: photon tracing against the bare Embree
// loop of bench/renderer/support/BareRoomRays.h in the same run (both on the same workers), with
// the tracing and the kd-tree build timed apart, and the VPL gather against a bare loop of the same
// shadow rays.
namespace Tessra {
namespace {

using namespace Bench;

constexpr int PHOTON_MAP = 2;
constexpr int VPL = 3;
constexpr int PHOTON_PATHS = 1000000;
constexpr int BARE_DEPTH = 17;
constexpr int VPL_BATCH = 150;
constexpr int GATHER_POINTS = 2000;

double secondsSince(std::chrono::steady_clock::time_point const start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Photons stored per second of tracing, against the bare loop's rays per second (with its shadow
// rays, and its closest-hit rays alone), interleaved in every iteration on the same number of
// workers. Arg: workers.
void BM_PhotonTracing(benchmark::State& state) {
    BareRoom const bare;
    RoomSession room(Pixel(64, 48), 1, PHOTON_MAP);
    room.settings.setValue<SettingId::GiPhotonsEmitted>(PHOTON_PATHS);
    room.settings.setValue<SettingId::SystemShowPrevisualizations>(false);
    room.scheduler.setParallelWorkerThreadsCount(int(state.range(0)));
    room.shading.onFrame(SolverParts::of(room.session), settingsGiSolverChoice());
    auto& solver = dynamic_cast<PhotonMapGiSolver&>(*room.shading.primarySolver());
    double traceSeconds = 0.;
    double treeSeconds = 0.;
    double bareSeconds = 0.;
    double closestSeconds = 0.;
    double photons = 0.;
    double rays = 0.;
    double closestRays = 0.;
    for (auto _ : state) {
        auto const bareStart = std::chrono::steady_clock::now();
        rays += double(traceBareRoom(bare, room.scheduler, BARE_DEPTH));
        bareSeconds += secondsSince(bareStart);
        auto const closestStart = std::chrono::steady_clock::now();
        closestRays += double(traceBareRoom(bare, room.scheduler, BARE_DEPTH, BareShadowRays::Off));
        closestSeconds += secondsSince(closestStart);

        auto const start = std::chrono::steady_clock::now();
        solver.precompute();
        state.SetIterationTime(secondsSince(start));
        double const seconds = solver.photonMap().tracingMilliseconds() * 1e-3;
        if (traceSeconds == 0.) {
            // A frame builds its map once, in fresh memory: the first build is the one a render sees.
            state.counters["first Mphotons/s"] = double(solver.photonMap().particles().size()) / seconds * 1e-6;
        }
        traceSeconds += seconds;
        treeSeconds += solver.photonMap().treeMilliseconds() * 1e-3;
        photons += double(solver.photonMap().particles().size());
    }
    double const photonRate = photons / traceSeconds;
    double const rayRate = rays / bareSeconds;
    state.counters["workers"] = double(room.scheduler.parallelWorkerThreadsCount());
    state.counters["photons/path"] = photons / (double(state.iterations()) * PHOTON_PATHS);
    state.counters["Mphotons/s"] = photonRate * 1e-6;
    state.counters["bare Mrays/s"] = rayRate * 1e-6;
    state.counters["photons/ray"] = photonRate / rayRate;
    // Against the bare loop's closest-hit rays alone: each stored photon ends one such ray.
    double const closestRate = closestRays / closestSeconds;
    state.counters["bare closest Mrays/s"] = closestRate * 1e-6;
    state.counters["photons/closest ray"] = photonRate / closestRate;
    state.counters["tree ms"] = treeSeconds * 1e3 / double(state.iterations());
    state.counters["tree Mpoints/s"] = photons / treeSeconds * 1e-6;
    state.counters["bytes/photon"] = double(solver.memoryConsumption()) / double(solver.photonMap().particles().size());
}
BENCHMARK(BM_PhotonTracing)
    ->ArgNames({"workers"})
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

// The shading points of a row of camera rays into the room: first hits with their BSDF metrics.
std::vector<ShadeContext> shadingPoints(RoomSession& room) {
    std::vector<ShadeContext> points;
    for (int i = 0; i < GATHER_POINTS; ++i) {
        float const x = float(i % 64) + 0.5f;
        float const y = float((i / 64) % 48) + 0.5f;
        ShadeContext context(ShadingParts::of(&room.session), 0, room.session.specialSampler);
        context.ray = LimitedRay(Ray(EYE, cameraDirection(x, y, 64, 48)), 0.f, std::numeric_limits<float>::infinity());
        context.rayType = RayType::DIRECT;
        if (!room.raytracing.intersect(context)) {
            continue;
        }
        ShadeResult result;
        room.shading.sContext(context, result);
        points.push_back(context);
    }
    return points;
}

// The gather of a progressive batch of 150 VPLs (every VPL at every point, one thread) against 150
// bare rtcOccluded1 shadow rays from each point to the same VPLs.
void BM_VplGather(benchmark::State& state) {
    BareRoom const bare;
    RoomSession room(Pixel(64, 48), 1, VPL);
    room.settings.setValue<SettingId::GiVplProgressiveBatch>(VPL_BATCH);
    VplGiSolver solver(SolverParts::of(room.session), true);
    solver.precompute();
    std::vector<ShadeContext> const points = shadingPoints(room);
    int const count = int(solver.vpls().size());
    double gatherSeconds = 0.;
    double bareSeconds = 0.;
    double sink = 0.;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        for (ShadeContext const& point : points) {
            for (int i = 0; i < count; ++i) {
                sink += double(solver.renderVpl(i, point).g);
            }
        }
        double const took = secondsSince(start);
        gatherSeconds += took;
        state.SetIterationTime(took);

        auto const bareStart = std::chrono::steady_clock::now();
        for (ShadeContext const& point : points) {
            Pos const from = point.getPosition();
            for (Vpl const& vpl : solver.vpls()) {
                RTCRay shadow = rayHit(from, vpl.position - from, 1.f - OFFSET).ray;
                shadow.tnear = OFFSET;
                rtcOccluded1(bare.scene, &context, &shadow);
                sink += double(shadow.tfar);
            }
        }
        bareSeconds += secondsSince(bareStart);
    }
    benchmark::DoNotOptimize(sink);
    double const points_ = double(points.size()) * double(state.iterations());
    state.counters["VPLs"] = double(count);
    state.counters["kpoints/s"] = points_ / gatherSeconds * 1e-3;
    state.counters["bare kpoints/s"] = points_ / bareSeconds * 1e-3;
    state.counters["ratio"] = bareSeconds / gatherSeconds;
    std::size_t lobes = 0;
    for (Vpl const& vpl : solver.vpls()) {
        lobes += std::size_t(vpl.lobeCount());
    }
    state.counters["bytes/VPL"] =
        double(sizeof(Vpl)) + double(lobes * sizeof(BsdfContext::LobeSlot)) / double(std::max(count, 1));
}
BENCHMARK(BM_VplGather)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

constexpr int BOX_WIDTH = 64;
constexpr int BOX_HEIGHT = 48;
constexpr int EQUAL_TIME_MS = 3000;
constexpr int REFERENCE_MS = 20000;
constexpr int PATH_TRACING = -1;

// The lit box's image after `milliseconds` of precomputation and rendering through the solver
// ("shading.primarySolver", or PATH_TRACING for every bounce path-traced by the shading core),
// as the mean of the three channels per pixel.
std::vector<double> boxImage(int const solver, int const milliseconds) {
    BoxSession box(Pixel(BOX_WIDTH, BOX_HEIGHT), 0, solver == PATH_TRACING ? 0 : solver);
    box.settings.setValue<SettingId::SystemShowPrevisualizations>(false);
    box.settings.setValue<SettingId::GiVplClamping>(0.f);
    box.settings.setValue<SettingId::GiVplEmittedCount>(50000);
    box.settings.setValue<SettingId::GiPhotonsEmitted>(200000);
    box.shading.onFrame(SolverParts::of(box.session), settingsGiSolverChoice());
    if (solver == PATH_TRACING) {
        SharedPtr<Abstract::PrimaryGiSolver> const refusing(makeSharedPtr<Testing::RefusingGiSolver>());
        box.shading.installSolvers(refusing, refusing);
    }
    auto const start = std::chrono::steady_clock::now();
    box.shading.precompute();
    int const left = std::max(1, milliseconds - int(secondsSince(start) * 1e3));
    box.settings.setValue<SettingId::ProgressiveTimeLimit>(left);
    ComponentsFactory::getRenderer(EngineParts::of(box.session))->render();
    std::vector<double> image;
    for (int y = 0; y < BOX_HEIGHT; ++y) {
        for (int x = 0; x < BOX_WIDTH; ++x) {
            Rgb const& pixel = box.frameBuffer.film().pixels(0)[std::int64_t(y) * BOX_WIDTH + x];
            image.push_back((double(pixel.r) + double(pixel.g) + double(pixel.b)) / 3.);
        }
    }
    return image;
}

// Path tracing, the photon map and the VPLs (no clamping) with EQUAL_TIME_MS each, precomputation
// included, against REFERENCE_MS of path tracing, on the lit box at 64 x 48 on all workers.
void BM_EqualTimeError(benchmark::State& state) {
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    {
        std::vector<double> const reference = boxImage(PATH_TRACING, REFERENCE_MS);
        for (auto _ : state) {
            state.counters["path tracing"] = relativeRmsError(boxImage(PATH_TRACING, EQUAL_TIME_MS), reference);
            state.counters["photon map"] = relativeRmsError(boxImage(PHOTON_MAP, EQUAL_TIME_MS), reference);
            state.counters["VPL"] = relativeRmsError(boxImage(VPL, EQUAL_TIME_MS), reference);
        }
    }
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
}
BENCHMARK(BM_EqualTimeError)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Tessra
