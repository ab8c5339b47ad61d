#pragma once

#include "renderer/cameras/OrthogonalCamera.h"
#include "renderer/cameras/PerspectiveCamera.h"
#include "renderer/frameBuffer/GetRegionFlags.h"
#include "tests/renderer/renderers/RendererFixtures.h"
#include "tests/support/QuadScene.h"

#include <cmath>
#include <numbers>
#include <vector>

// Scenes and read-outs shared by the tests of the render engines that trace through the particle
// tracer: plain path tracing and light tracing.
namespace Tessra::Testing {

inline constexpr RenderEngineType SIMPLE_PT = RenderEngineType::SimplePT;
inline constexpr RenderEngineType LIGHT_TRACER = RenderEngineType::LightTracer;

inline char const* engineName(RenderEngineType const engine) {
    return engine == SIMPLE_PT ? "SimplePT" : "LightTracer";
}

// The renderer's own pinhole camera in place of the test pinhole, with the same view: at `origin`
// looking down -z with +y up and a 90 degree field of view across the image width. Unlike the
// test pinhole it answers sensorResponse, which light tracing needs.
inline void usePerspectiveCamera(RenderSession& session, Pos const& origin) {
    CameraData data;
    data.createPerspective(AnimatedType<Pos>(origin), AnimatedType<Pos>(Pos(origin.x, origin.y, origin.z - 1.f)),
                           AnimatedType<Dir>(Dir(0.f, 1.f, 0.f)), AnimatedType<float>(std::numbers::pi_v<float> / 2.f));
    session.session.setCamera(makeAutoPtr<PerspectiveCamera<NoDof>>(session.session.imageSize, Bucket(), data));
}

// An orthographic camera at `origin` looking down -z with +y up, `viewWidth` scene units across
// the image width.
inline void useOrthographicCamera(RenderSession& session, Pos const& origin, float const viewWidth) {
    CameraData data;
    data.type = CameraType::Orthographic;
    data.origin = AnimatedType<Pos>(origin);
    data.target = AnimatedType<Pos>(Pos(origin.x, origin.y, origin.z - 1.f));
    data.orthoRoll = AnimatedType<Dir>(Dir(0.f, 1.f, 0.f));
    data.width = AnimatedType<float>(viewWidth);
    session.session.setCamera(makeAutoPtr<OrthogonalCamera>(session.session.imageSize, Bucket(), data, nullptr));
}

// The linear image as the frame buffer reads it out: the beauty plus the weighted splats.
inline Bitmap<Rgb, false> readImage(RenderSession const& session) {
    return session.frameBuffer.getRegion(-1, Flags<GetRegionFlags>(), Bucket());
}

// The mean of the three channels over the pixels [x0, x1) x [y0, y1).
inline double blockMean(Bitmap<Rgb, false> const& image, int const x0, int const y0, int const x1, int const y1) {
    double sum = 0.;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            Rgb const& pixel = image(x, y);
            sum += double(pixel.r) + double(pixel.g) + double(pixel.b);
        }
    }
    return sum / (3. * double(x1 - x0) * double(y1 - y0));
}

// The root mean square over the image of the difference between a pixel's channel mean and
// `expected`.
inline double rmsError(Bitmap<Rgb, false> const& image, double const expected) {
    double sum = 0.;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            double const e = double(image(x, y).average()) - expected;
            sum += e * e;
        }
    }
    return std::sqrt(sum / (double(image.width()) * double(image.height())));
}

// A render session of one engine, with the renderer's own perspective camera.
struct EngineSession : RenderSession {
    // The camera of the furnace, inside the box off its centre.
    static constexpr Pos FURNACE_EYE{0.1f, -0.2f, 0.05f};
    // The camera of the open scenes, on the +z axis looking at the origin.
    static constexpr Pos OUTSIDE_EYE{0.f, 0.f, 3.f};

    EngineSession(RenderEngineType const engine, int const width, int const height, int const passes)
        : RenderSession(width, height), engine(engine) {
        setInt(SettingId::ShadingRenderEngine, int(engine));
        setInt(SettingId::ProgressivePassLimit, passes);
    }

    void setRegion(int const x0, int const y0, int const x1, int const y1) {
        setInt(SettingId::ImageRegionStartX, x0);
        setInt(SettingId::ImageRegionStartY, y0);
        setInt(SettingId::ImageRegionEndX, x1);
        setInt(SettingId::ImageRegionEndY, y1);
    }

    // A unit sphere at the origin with a diffuse surface of the albedo, under a uniform
    // environment of `environment`.
    void addLambertSphere(float const albedo, float const environment) {
        scene.setBackground(ColorOrMap(Rgb(environment)));
        GeometryGroup& group = addGroup();
        SphereData sphere;
        sphere.materialId = 0;
        group.addPrimitive(sphere);
        addInstance(group, diffuseMaterial(Rgb(albedo)));
    }

    // A black square of 4 x 4 at z = -1 that emits 1 towards +z and, with a veil, a black square
    // of opacity 0.5 in front of it at z = 0; nothing else lights the scene.
    void addEmitterBehindVeil(bool const veiled) {
        GeometryGroup& emitter = addGroup();
        addSquare(emitter, -1.f, 2.f);
        addInstance(emitter, diffuseMaterial(Rgb(0.f), 1.f));
        if (veiled) {
            NativeMtlData data;
            data.diffuse = ColorOrMap(Rgb(0.f));
            data.opacity = ColorOrMap(Rgb(0.5f));
            GeometryGroup& veil = addGroup();
            addSquare(veil, 0.f, 2.f);
            addInstance(veil, makeSharedPtr<NativeMtl>(data, ShadowCatcherMode::Ordinary));
        }
    }

    // The frame set-up with the renderer's own camera at `eye`.
    void prepareAt(Pos const& eye) {
        prepare(eye);
        usePerspectiveCamera(*this, eye);
    }

    // Renders and reads the image out.
    Bitmap<Rgb, false> renderImage() {
        render();
        return readImage(*this);
    }

    RenderEngineType engine;
};

// The furnace's enclosure: a closed box, or a sphere that emits on both sides.
enum class FurnaceShape { Box, Sphere };

// An engine session over the furnace: an enclosure whose walls emit 1 and reflect 0.5 diffusely.
struct EngineFurnace : EngineSession {
    EngineFurnace(RenderEngineType const engine, int const width, int const height, int const passes,
                  FurnaceShape const shape = FurnaceShape::Box)
        : EngineSession(engine, width, height, passes) {
        if (shape == FurnaceShape::Sphere) {
            addSphereFurnace();
        } else {
            addFurnace();
        }
    }
};

// Names of the VCM engine's "gi.vcm.mode" values 0 to 5, for test messages.
inline char const* const VCM_MODE_NAMES[] = {"PathTracing", "LightTracing", "PPM", "BidirectionalPT", "BDPT", "VCM"};

} // namespace Tessra::Testing
