#pragma once

#include "renderer/cameras/CameraData.h"
#include "renderer/scene/Sun.h"
#include "renderer/shadingContext/IShadeContext.h"

#include <atomic>
#include <cstdint>

namespace Tessra::Testing {

// A thread-safe count that copies with its context.
class CallCounter {
public:
    CallCounter() = default;
    CallCounter(CallCounter const& other) : mCount(other.count()) {}
    CallCounter& operator=(CallCounter const& other) {
        mCount.store(other.count());
        return *this;
    }

    void add() const { mCount.fetch_add(1); }
    int count() const { return mCount.load(); }

private:
    mutable std::atomic<int> mCount{0};
};

// A shading point whose answers come from public fields, as a context other than the per-hit one
// (such as the displacement context) gives them; everything else answers neutrally. Mapping queries
// read `mapCoords`, so a default mapper gives them as UVW.
class StubShadeContext final : public IShadeContext {
public:
    HitType hitType() const override { return type; }
    RayType getRayType() const override { return RayType::DIRECT; }
    bool isBacksideHit() const override { return backside; }
    Dir getShadingNormal() const override { return shadingNormal; }
    Dir getGeometryNormal() const override { return geometryNormal; }
    Ray getRay() const override { return ray; }
    void forwardBsdfCos(Dir const&, BsdfComponents&, float& density) const override { density = 0.f; }
    Pos getPosition() const override { return position; }
    float getWeight() const override { return 1.f; }
    float generateRandom() const override { return 0.5f; }
    Vector2 generateRandom2() const override { return Vector2(0.5f, 0.5f); }
    WideRGB shadowTransmission(Pos const&, RayType) const override { return WideRGB(1.f); }
    int getRayDepth() const override { return 0; }
    Pos getLocalCoords() const override { return Pos(); }
    Dir dUvw(int const channel) const override {
        lastChannel = channel;
        return uvwDerivative;
    }
    Pos getMapCoords(int const channel) const override {
        lastChannel = channel;
        return mapCoords;
    }
    float refractionIor() const override { return 1.f; }
    Abstract::Primitive const* getPrimitive() const override { return primitive; }
    std::int64_t getPrimitiveId() const override { return 0; }
    Vector2 unprojectHitpoint() const override { return Vector2(); }
    Pos getCameraPosition() const override { return cameraPosition; }
    Abstract::InstanceData* getInstanceData() const override { return nullptr; }
    IInstance const* getInstance() const override { return instance; }
    bool trianglePoints(int, StaticArray<Pos, 3>&, StaticArray<Pos, 3>&) const override { return false; }
    Matrix33 bumpBase(int const channel) const override {
        lastChannel = channel;
        bumpChannel = channel;
        return frame;
    }
    float pixelToWorldRatio(float const pixels) const override { return pixels * pixelSize; }
    AffineTm worldToObjectTm() const override { return AffineTm::IDENTITY; }
    AffineTm objectToWorldTm() const override { return objectToWorld; }
    IMaterial* getMaterial() const override { return material; }
    void* getSourceNode() const override { return nullptr; }
    BoundingBox<Pos> getObjectBbox() const override { return BoundingBox<Pos>(); }
    Pos getPositionRelativeToObj() const override { return Pos(); }
    int getThreadId() const override { return 0; }
    Vector2 unproject(Pos const&) const override { return Vector2(); }
    Rgb colorMap(Rgb const& color) const override { return color; }
    Rgb colorUnMap(Rgb const& color) const override { return color; }
    Rgb colorUnMapLinear(Rgb const& color) const override {
        return Rgb(color.r * linearUnMapScale, color.g * linearUnMapScale, color.b * linearUnMapScale);
    }
    float initialExposure() const override { return 1.f; }
    BoundingBox<Pos> sceneBbox() const override { return BoundingBox<Pos>(); }
    Sun const& getSunParams() const override {
        sunQueries.add();
        return sun;
    }
    CameraData const& getCameraData() const override { return camera; }
    Pixel getImageSize() const override { return Pixel(640, 480); }

    HitType type = HitType::SURFACE;
    bool backside = false;
    Abstract::Primitive const* primitive = nullptr;
    IInstance const* instance = nullptr;
    IMaterial* material = nullptr;
    Dir shadingNormal{0.f, 0.f, 1.f};
    Dir geometryNormal{0.f, 0.f, 1.f};
    // Straight down onto the surface, against its normal.
    Ray ray{Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, -1.f)};
    Pos position;
    Pos cameraPosition;
    Pos mapCoords;
    Dir uvwDerivative;
    // World size of one pixel.
    float pixelSize = 1.f;
    // Columns: tangent, bitangent, shading normal.
    Matrix33 frame = Matrix33::IDENTITY;
    AffineTm objectToWorld = AffineTm::IDENTITY;
    // What colorUnMapLinear scales a colour by; a value other than 1 shows its use in results.
    float linearUnMapScale = 1.f;
    CameraData camera;
    Sun sun;
    // The channel of the last mapping query (coordinates, derivatives or bump basis).
    mutable int lastChannel = -1;
    // The channel of the last bump-basis query.
    mutable int bumpChannel = -1;
    // How often the sun was asked for: once per sky initialisation.
    CallCounter sunQueries;
};

} // namespace Tessra::Testing
