#pragma once

#include "renderer/api/Logger.h"
#include "renderer/cameras/Camera.h"
#include "renderer/core/ComponentsFactory.h"
#include "renderer/denoising/ImagePreFilters.h"
#include "renderer/frame/RunState.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/randomSamplers/RandomSampler.h"
#include "renderer/renderElements/RenderElement.h"
#include "renderer/renderers/AbstractRenderer.h"
#include "tests/renderer/shading/ShadingCoreFixtures.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/Maps.h"
#include "tests/support/PinholeCamera.h"
#include "tests/support/QuadScene.h"
#include "tests/support/RecordingLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace Tessra::Testing {

// Keeps the test scheduler's parallel workers to `count` while it lives.
struct WorkerLimit {
    explicit WorkerLimit(int const count) { TestScheduler::instance()->setParallelWorkerThreadsCount(count); }
    ~WorkerLimit() { TestScheduler::instance()->resetParallelWorkerThreadsCount(); }
};

// A render session with a frame buffer, a pinhole camera, the frame's random sampler and
// pre-filter, over a scene that the tests fill; path tracing as the GI solver, adaptivity off.
class RenderSession : public ShadingSession {
public:
    RenderSession(int const width, int const height) : frameBuffer(&stats, false) {
        setInt(SettingId::ImageWidth, width);
        setInt(SettingId::ImageHeight, height);
        settings.setValue<SettingId::AdaptivityEnable>(false);
        session.frameBuffer = &frameBuffer;
        session.logger = &logger;
        session.imageSize = Pixel(width, height);
    }

    void setBool(SettingId const id, bool const value) {
        settings.setProperty(id, Abstract::Settings::Property::makeBool(value));
    }

    // A closed box from -1 to 1 whose walls emit `emission` and reflect `albedo` diffusely: the
    // radiance is emission / (1 - albedo) in every direction everywhere inside.
    // A diffuse map in place of the albedo's colour gives the walls its colour, the albedo standing
    // for it where a colour is wanted without a shading point.
    void addFurnace(float const emission = 1.f, float const albedo = 0.5f,
                    SharedPtr<Abstract::Map> const& diffuseMap = nullptr) {
        walls = furnaceWalls(emission, albedo, false, diffuseMap);
        GeometryGroup& box = addGroup();
        addClosedBox(box);
        addInstance(box, walls);
    }

    // The same furnace inside a unit sphere at the origin, which emits on both sides: its inside
    // is the back of the surface, so light leaves, arrives and reflects there on the back side.
    void addSphereFurnace(float const emission = 1.f, float const albedo = 0.5f) {
        walls = furnaceWalls(emission, albedo, true);
        GeometryGroup& ball = addGroup();
        SphereData sphere;
        sphere.materialId = 0;
        ball.addPrimitive(sphere);
        addInstance(ball, walls);
    }

    // The per-frame set-up of the render core for a camera at `origin`, with the host's elements.
    void prepare(Pos const& origin = Pos(0.1f, -0.2f, 0.05f), WideRGB const& cameraWeight = WideRGB(1.f),
                 Stack<SharedPtr<IRenderElement>> const& elements = Stack<SharedPtr<IRenderElement>>()) {
        frameBuffer.initFb(&settings, elements);
        Stack<SharedPtr<IRenderElement>, HeapAllocator, int> const all = frameBuffer.layout().allElements();
        session.renderElements.resize(all.size(), false);
        for (int i = 0; i < all.size(); ++i) {
            session.renderElements[i] = dynamicPointerCast<Abstract::RenderElement>(all[i]);
        }
        // The camera, samplers and pre-filter come before the cores' frame, as the session makes them:
        // the GI solvers the shading core makes keep them.
        session.setCamera(makeAutoPtr<PinholeCamera>(session.imageSize, origin, cameraWeight));
        session.setRandomSampler(ComponentsFactory::getRandomSampler(*session.settings, session.scheduler));
        session.setImagePreFilter(ComponentsFactory::getImagePreFilter(*session.settings));
        frame();
    }

    // A new renderer of the session's settings, run once.
    void render() {
        AutoPtr<Abstract::Renderer> const renderer = ComponentsFactory::getRenderer(EngineParts::of(session));
        renderer->render();
    }

    std::uint64_t statistic(Statistic const id) const { return stats.getStatistic(id); }

    // Fails at the first pixel whose accumulated sample weight is not `inside` within the bucket
    // and `outside` elsewhere.
    void expectSampleWeights(Bucket const& bucket, float const inside, float const outside = 0.f) const {
        Pixel const size = frameBuffer.getImageSize();
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                bool const within = x >= bucket.start.x && x < bucket.end.x && y >= bucket.start.y && y < bucket.end.y;
                ASSERT_EQ(beauty(x, y).w, within ? inside : outside) << x << ", " << y;
            }
        }
    }

    Rgb beauty(int const x, int const y) const { return FilmProbe::channel(frameBuffer, 0)(x, y); }

    // The mean green beauty over the image.
    double meanBeauty() const {
        double sum = 0.;
        Pixel const size = frameBuffer.getImageSize();
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                sum += double(beauty(x, y).g);
            }
        }
        return sum / (double(size.x) * double(size.y));
    }

    static SharedPtr<NativeMtl> furnaceWalls(float const emission, float const albedo, bool const twoSided,
                                             SharedPtr<Abstract::Map> const& diffuseMap = nullptr) {
        NativeMtlData data;
        data.diffuse = diffuseMap ? ColorOrMap(diffuseMap, Rgb(albedo)) : ColorOrMap(Rgb(albedo));
        data.emission.color = ColorOrMap(Rgb(emission));
        data.emission.twosided = twoSided;
        return makeSharedPtr<NativeMtl>(data, ShadowCatcherMode::Ordinary);
    }

    FrameBuffer frameBuffer;
    RecordingLogger logger;
    SharedPtr<NativeMtl> walls;
};

// A grey diffuse colour that cancels a run the first time it is evaluated once armed (a frame's
// set-up may evaluate it before): as the furnace's walls, a cancel inside the first path a render
// shades, a point of the work that no load of the machine moves past a pass. Any number of workers
// may evaluate it at once.
class CancellingColour {
public:
    CancellingColour(RunState& runState, float const value) : mState(std::make_shared<State>(runState)) {
        std::shared_ptr<State> const state = mState;
        mMap = makeSharedPtr<FunctionMap>([state, value](IShadeContext const&) {
            if (state->armed.load() && !state->cancelled.exchange(true)) {
                state->runState.store(RunState::CANCELLED);
            }
            return value;
        });
    }

    SharedPtr<Abstract::Map> map() const { return mMap; }
    // From now on, the first evaluation cancels the run.
    void arm() const { mState->armed.store(true); }
    // Whether an evaluation has cancelled the run.
    bool cancelled() const { return mState->cancelled.load(); }

private:
    struct State {
        explicit State(RunState& runState) : runState(runState) {}
        RunState& runState;
        std::atomic<bool> armed{false};
        std::atomic<bool> cancelled{false};
    };

    std::shared_ptr<State> mState;
    SharedPtr<Abstract::Map> mMap;
};

// The limits a cancelled render is tried under: with a pass limit, a render that ignored the cancel
// keeps every pass of it; the time limit (an hour) lies far beyond any test's timeout, so that it
// cannot end such a render before its pass limit does; the unlimited render comes last, as one that
// ignored the cancel runs on until the test's timeout and fails the limited ones first.
struct CancelLimits {
    char const* name;
    int passes;
    int timeMs;
};
inline constexpr int CANCEL_PASS_LIMIT = 4;
inline constexpr int FAR_TIME_LIMIT_MS = 3'600'000;
inline constexpr CancelLimits CANCEL_LIMITS[] = {
    {"a pass limit", CANCEL_PASS_LIMIT, 0},
    {"a pass limit and a time limit", CANCEL_PASS_LIMIT, FAR_TIME_LIMIT_MS},
    {"no limit", 0, 0},
};

} // namespace Tessra::Testing
