/*
 * Builds a small, wired render session for shading tests, with a camera, a raytracing core and a
 * sampler that answer with fixed results and store what they were last asked. ShadingWorld makes
 * the scene first, then the session over it, then gives the session its camera and the core.
 * triangleHit returns a context that points back into that world, so a test can run shading code
 * on it and then read the recorders. The world must outlive such contexts and stay where it was
 * constructed.
 */
#pragma once

#include "renderer/cameras/Camera.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/materialModel/Map.h"
#include "tests/support/Maps.h"
#include "tests/support/PlainMaterial.h"

#include <cstdint>

namespace Tessra::Testing {

// A camera that reports what it was asked.
class RecordingCamera : public Abstract::Camera {
public:
    // The result is the point's x and y plus the offset, with no projection: point (2, 3, 9) and
    // offset (0.5, 0) give (2.5, 3).
    Vector2 unproject(float const time, Pos const& point, Vector2 const& pixelOffset) const override {
        lastTime = time;
        lastPoint = point;
        return Vector2(point.x + pixelOffset.x, point.y + pixelOffset.y);
    }

    // The ratio depends on the pixel count alone, so 1.5 pixels give 3 at any position.
    float pixelToWorldRatio(float const time, Pos const& position, Dir const* const normal, float const pixels) const override {
        lastTime = time;
        lastPoint = position;
        // A null normal is stored as a default Dir; hadNormal tells that case from a normal that
        // was really passed.
        lastNormal = normal ? *normal : Dir();
        hadNormal = normal != nullptr;
        return pixels * 2.f;
    }

    void getRays(Iterator<float const>, Iterator<Vector2 const>, Iterator<Vector2 const>, int, Iterator<WideRGB>,
                 Iterator<LimitedRay>) const override {}

    WideRGB sensorResponse(float, Pos const&, Vector2 const&, Ray&, Vector2&) const override { return WideRGB(); }

    bool isPerspective() const override { return true; }

    bool intersectsFrustum(float, BoundingBox<Pos> const&) const override { return true; }

    // Mutable because the overridden methods are const. The start value of -1 tells "not called
    // yet" from a call at time 0.
    mutable float lastTime = -1.f;
    mutable Pos lastPoint;
    mutable Dir lastNormal;
    mutable bool hadNormal = false;
};

class RecordingCore : public RaytracingCore {
public:
    // Answers without tracing anything. The fixed `out` and the return value differ from each
    // other, so a test can see which of the two reached its result.
    WideRGB shadowTransmission(ShadeContext const* const context, Dir const& direction, RayType const rayType,
                               float const maxDistance, float& out) const override {
        lastContext = context;
        lastDirection = direction;
        lastRayType = rayType;
        lastDistance = maxDistance;
        out = 123.f;
        return WideRGB(0.25f);
    }

    // Only the address is kept, so it may be compared later but followed only while the context
    // still exists.
    mutable ShadeContext const* lastContext = nullptr;
    mutable Dir lastDirection;
    mutable RayType lastRayType = RayType::BASE;
    mutable float lastDistance = 0.f;
};

class RecordingSampler : public Abstract::PixelSampler {
public:
    // Writes the first element whatever the count; with a count of 4, out[1] to out[3] keep what
    // the caller had there.
    void getR1(RandomId const id, int const count, float* const out) override {
        lastId = id;
        lastCount = count;
        out[0] = 0.375f;
    }
    void getR2(RandomId const id, int const count, Vector2* const out) override {
        lastId = id;
        lastCount = count;
        out[0] = Vector2(0.25f, 0.75f);
    }
    void nextPass() override {}

    RandomId lastId = RandomId(0);
    int lastCount = 0;
};

// A native material as far as the shading context tells materials apart.
class TestNativeMtl : public NativeMtl {
public:
    TestNativeMtl() : NativeMtl(NativeMtlData(), ShadowCatcherMode::Ordinary) {}
    String name() const override { return "TestNativeMtl"; }
    void onFrame(Abstract::Settings*) override {}
    bool exportMtl(IResourceManager&, XmlWriterNode&) const override { return false; }
};

// The offsets sit in the fourth component of each row, beside an identity matrix.
inline AffineTm translation(float const x, float const y, float const z) {
    return AffineTm(Float4(1.f, 0.f, 0.f, x), Float4(0.f, 1.f, 0.f, y), Float4(0.f, 0.f, 1.f, z));
}

inline AffineTm scaling(float const s) {
    return AffineTm(Float4(s, 0.f, 0.f, 0.f), Float4(0.f, s, 0.f, 0.f), Float4(0.f, 0.f, s, 0.f));
}

// A render session over a scene with one group: the triangle (0,0,0) (1,0,0) (0,1,0) whose one
// mapping channel repeats its corners, a unit sphere, and one instance.
class ShadingWorld {
public:
    ShadingWorld()
        : group(*dynamic_cast<GeometryGroup*>(scene.addGeomGroup(1))),
          session(&scene, nullptr, nullptr, nullptr, ICore::AdditionalInfo(), nullptr, nullptr),
          camera(*ownCamera(session)) {
        group.vertices.push(Pos(0.f, 0.f, 0.f));
        group.vertices.push(Pos(1.f, 0.f, 0.f));
        group.vertices.push(Pos(0.f, 1.f, 0.f));
        // Normals, mapping coordinates and their indices are pushed once per corner, so corner k
        // has vertex k, normal k and mapping coordinate k.
        for (int k = 0; k < 3; ++k) {
            group.normals.push(Dir(0.f, 0.f, 1.f));
            group.mapCoords.push(group.vertices[k]);
            group.mapCoordIndices.push(k);
        }
        group.setMapChannelCount(1);
        TriangleData data;
        data.materialId = 0;
        data.vertexIndices.staticValue() = IndexTriplet(0, 1, 2);
        data.normalIndices.staticValue() = IndexTriplet(0, 1, 2);
        data.mapIndexBase = StaticArray<std::int32_t, 3>(0, 1, 2);
        data.edgeFlags = StaticArray<bool, 3>(false, false, false);
        triangle = group.addPrimitive(data);
        SphereData sphereData;
        sphereData.primitiveId = 77;
        sphere = group.addPrimitive(sphereData);
        // The instance gets the identity transform, so object and world positions agree, and the
        // address of sourceNode, which a test can recognise again.
        instance = dynamic_cast<SceneInstance*>(
            group.addInstance(AnimatedType<AffineTm>(AffineTm::IDENTITY), &sourceNode, nullptr));
        // Set by hand to the extent of the triangle, which is flat in z.
        group.objectBox = BoundingBox<Pos>{Pos(0.f, 0.f, 0.f), Pos(1.f, 1.f, 0.f)};

        session.raytracingCore = &core;
        session.imageSize = Pixel(640, 480);
    }

    // A context on the triangle at local coordinates (u, v), facing +z.
    ShadeContext triangleHit(float const u, float const v) {
        ShadeContext context(ShadingParts::of(&session), 3, &sampler);
        context.primitive = triangle;
        context.group = &group;
        context.instance = instance;
        context.hit.setLocalU(u);
        context.hit.setLocalV(v);
        Pos const corner0 = group.vertices[0];
        Pos const corner1 = group.vertices[1];
        Pos const corner2 = group.vertices[2];
        float const w = 1.f - u - v;
        // u weighs corner 0, v corner 1 and the rest corner 2. For u = 0.25 and v = 0.5 the rest
        // is 0.25 and the position is (0.5, 0.25, 0).
        context.hit.setPosition(Pos(u * corner0.x + v * corner1.x + w * corner2.x,
                                    u * corner0.y + v * corner1.y + w * corner2.y, 0.f));
        context.hit.setShadingNormal(Dir(0.f, 0.f, 1.f));
        context.hit.setGeometryNormal(Dir(0.f, 0.f, 1.f));
        for (int k = 0; k < 3; ++k) {
            // Matches the mapIndexBase given to the triangle in the constructor; change both
            // together.
            context.hit.mapCoordBase[k] = k;
        }
        return context;
    }

    // Declared first because group is a reference into the scene and the session takes its
    // address: members are initialised in the order of declaration.
    Scene scene;
    GeometryGroup& group;
    Abstract::Primitive* triangle = nullptr;
    Abstract::Primitive* sphere = nullptr;
    SceneInstance* instance = nullptr;
    int sourceNode = 0;
    RecordingCore core;
    RecordingSampler sampler;
    // Declared after the scene, core and sampler, so it is destroyed before them, and before
    // camera, whose initialiser passes the session to ownCamera.
    InternalInterface session;
    // Owned by the session.
    RecordingCamera& camera;

private:
    static RecordingCamera* ownCamera(InternalInterface& session) {
        AutoPtr<RecordingCamera> camera = makeAutoPtr<RecordingCamera>();
        // The plain pointer is taken before the move, since the AutoPtr gives up the camera when
        // it is moved into the session.
        RecordingCamera* const result = camera.get();
        session.setCamera(std::move(camera));
        return result;
    }
};

} // namespace Tessra::Testing
