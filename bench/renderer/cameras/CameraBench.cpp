/*
 * Measures getRays of several camera models through the common Abstract::Camera interface, in
 * batches of 64 samples. CAMERAS pairs each name with a factory, and the initialiser of REGISTERED
 * walks that table to register one benchmark per entry. CAMERAS has to stay above REGISTERED,
 * because these objects are initialised in the order of their definitions.
 */
#include "base/common/AutoPtr.h"
#include "renderer/cameras/Cameras.h"
#include "renderer/cameras/PerspectiveCamera.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace Tessra {
namespace {

Pixel const IMAGE(1920, 1080);
constexpr int BATCH = 64;

// The default description with depth of field and its bokeh settings filled in.
CameraData sceneCamera() {
    CameraData data;
    data.origin.setStatic(Pos(1.f, -20.f, 3.f));
    data.target.setStatic(Pos(0.f, 0.f, 1.f));
    data.createPerspective(data.origin, data.target, AnimatedType<Dir>(Dir(0.f, 0.f, 1.f)), data.fov);
    data.dofEnabled = true;
    data.bokehPolygonal = true;
    data.blades = 6;
    // A round aperture mask.
    data.bokehImage.resize(Pixel(32, 32));
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            float const x = float(i) - 15.5f;
            float const y = float(j) - 15.5f;
            // The centre 15.5 lies midway between pixels 15 and 16, so the disc is symmetric.
            // Pixel (0, 15) gives 240.25 + 0.25 = 240.5 and is lit, while the corner (0, 0) gives
            // 480.5 and is black.
            data.bokehImage(i, j) = x * x + y * y < 256.f ? Rgb(1.f, 0.9f, 0.8f) : Rgb(0.f);
        }
    }
    return data;
}

// The same camera moving over the shutter interval in three keys.
CameraData movingCamera() {
    CameraData data = sceneCamera();
    AnimatedType<Pos> origin;
    origin.samples() = Array<Pos>{Pos(1.f, -20.f, 3.f), Pos(2.f, -19.f, 3.f), Pos(3.f, -19.f, 4.f)};
    data.createPerspective(origin, data.target, AnimatedType<Dir>(Dir(0.f, 0.f, 1.f)), data.fov);
    return data;
}

// Fixes the lens model at compile time, whereas the cases that call createCamera leave the choice
// of class to the description.
template <typename CameraType>
AutoPtr<Abstract::Camera> make(CameraData const& data) {
    return makeAutoPtr<CameraType>(IMAGE, Bucket(Pixel(0, 0), IMAGE), data);
}

struct CameraCase {
    char const* name;
    // Runs when the benchmark is entered, not at registration, so filling the table constructs no
    // camera.
    std::function<AutoPtr<Abstract::Camera>()> create;
};

// One line per camera model.
CameraCase const CAMERAS[] = {
    {"Perspective/NoDof", [] { return make<PerspectiveCamera<NoDof>>(sceneCamera()); }},
    {"Perspective/NoDof/moving", [] { return make<PerspectiveCamera<NoDof>>(movingCamera()); }},
    {"Perspective/CircleDof", [] { return make<PerspectiveCamera<CircleDof>>(sceneCamera()); }},
    {"Perspective/CircleDof/moving", [] { return make<PerspectiveCamera<CircleDof>>(movingCamera()); }},
    {"Perspective/BokehDof", [] { return make<PerspectiveCamera<BokehDof>>(sceneCamera()); }},
    {"Perspective/ImgBokehDof", [] { return make<PerspectiveCamera<ImgBokehDof>>(sceneCamera()); }},
    {"Orthogonal", [] { CameraData data = sceneCamera(); data.type = CameraType::Orthographic; return createCamera(IMAGE, Bucket(Pixel(0, 0), IMAGE), data, false, nullptr); }},
    {"Spherical", [] { CameraData data = sceneCamera(); data.type = CameraType::Spherical; return createCamera(IMAGE, Bucket(Pixel(0, 0), IMAGE), data, false, nullptr); }},
    {"Cylindrical", [] { CameraData data = sceneCamera(); data.type = CameraType::Cylindrical; return createCamera(IMAGE, Bucket(Pixel(0, 0), IMAGE), data, false, nullptr); }},
    {"Vr", [] { CameraData data = sceneCamera(); data.type = CameraType::Spherical; data.vrEnabled = true; return createCamera(IMAGE, Bucket(Pixel(0, 0), IMAGE), data, false, nullptr); }},
};

// Batches of camera samples spread over the image, the shutter and the lens, as a renderer asks
// for them; the figure is the time per sample.
void getRaysPerSample(benchmark::State& state, CameraCase const& cameraCase) {
    AutoPtr<Abstract::Camera> const camera = cameraCase.create();
    std::vector<float> times(BATCH);
    std::vector<Vector2> positions(BATCH);
    std::vector<Vector2> lensSamples(BATCH);
    for (int i = 0; i < BATCH; ++i) {
        // The centre of the i-th of 64 equal steps, from 0.0078 to 0.9922, so neither end of the
        // shutter is sampled.
        float const u = (float(i) + 0.5f) / float(BATCH);
        times[i] = u;
        // Rows advance by 37 and wrap at the image height: i = 30 gives 1110 % 1080 = 30, so row
        // 30.5.
        positions[i] = Vector2(u * float(IMAGE.x), float((i * 37) % IMAGE.y) + 0.5f);
        // 29 and 64 share no factor, so the first coordinate takes each multiple of 1/64 below 1
        // exactly once, in shuffled order; i = 3 gives 87 % 64 = 23, or 0.359.
        lensSamples[i] = Vector2(float((i * 29) % BATCH) / float(BATCH), u);
    }
    std::vector<WideRGB> weights(BATCH);
    std::vector<LimitedRay> rays(BATCH);
    for (auto _ : state) {
        camera->getRays(Iterator<float const>(times.data()), Iterator<Vector2 const>(positions.data()),
                        Iterator<Vector2 const>(lensSamples.data()), BATCH, Iterator<WideRGB>(weights.data()),
                        Iterator<LimitedRay>(rays.data()));
        // Lets the buffer's address escape; ClobberMemory then makes the compiler treat the memory
        // as read, so no batch of ray writes can be dropped.
        benchmark::DoNotOptimize(rays.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

// Exists for the side effect of its initialiser, which runs before main and so before the library
// looks for benchmarks to run.
bool const REGISTERED = [] {
    for (CameraCase const& cameraCase : CAMERAS) {
        benchmark::RegisterBenchmark((std::string("GetRays/") + cameraCase.name).c_str(), getRaysPerSample,
                                     cameraCase);
    }
    return true;
}();

} // namespace
} // namespace Tessra
