#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "base/common/Stack.h"
#include "renderer/directLighting/IFrameLights.h"
#include "renderer/directLighting/ObjEntry.h"
#include "renderer/lights/ColorPdf.h"
#include "renderer/raytracing/IContextEnvironment.h"
#include "renderer/scene/ExcludedList.h"
#include "renderer/structs/PortalTriangle.h"
#include "renderer/structs/RayType.h"

#include <utility>

namespace Tessra {

class GeometryGroup;
struct FrameView;
class LightFactory;
class Scene;
class ShadeContext;
struct ShadingParts;

namespace Abstract {
class DirectLightingSolver;
class EnviroLight;
class Light;
class LightShader;
class Primitive;
class Settings;
class VolumeShader;
} // namespace Abstract

// Everything of a render session that direct lighting needs across frames: the lights made from
// emissive geometry, the environment and sun lights, the portals, the light shaders, the frame's
// light list and its direct solver. onFrame updates it incrementally: the lights and portals of
// unchanged geometry groups stay, the environment light is rebuilt only when the scene marks the
// lighting as changed, and the sun light is rebuilt every frame. Between frames it is only read,
// by every rendering thread at once.
class DirectLightingCore : public Noncopyable, public IFrameLights, public IContextEnvironment {
public:
    struct LightShaderEntry {
        Abstract::LightShader* shader = nullptr;
        ExcludedList excluded{ExcludedNodes{}};
    };

    // A light with the geometry group it was made from; null for the environment and sun lights.
    struct OwnedLight {
        AutoPtr<Abstract::Light> light;
        GeometryGroup* group = nullptr;
    };

    struct OwnedPortal {
        AutoPtr<PortalTriangle> triangle;
        GeometryGroup* group = nullptr;
    };

    DirectLightingCore();
    virtual ~DirectLightingCore();

    // Prepares the frame: lights, portals, environment and sun, the light list and the solver.
    // Runs on the thread that prepares the frame, with no rendering running. Reads the frame as a
    // whole; the lights it makes evaluate their maps in shading contexts over `shading`, the
    // frame's shading parts.
    void onFrame(FrameView const& frame, ShadingParts const& shading);

    // Work of the solver before rendering.
    void precompute();

    // The radiance, in the wide working gamut, that reaches the context's escaping ray from the
    // environment and the sun, with the light-sampling density of its direction. The context's
    // ray is the escaping ray, its direction the direction of travel. `portalPdf` is the density
    // of the direction through the portals; `weighted` asks for the density that multiple
    // importance sampling uses: the probability with which direct-light sampling at the point the
    // ray left from would have produced its direction. Writes only the context's environment mark.
    virtual ColorPdf emittedFromEnviro(ShadeContext const& context, float portalPdf, bool weighted) const;
    // emittedFromEnviro's radiance, unweighted and without a portal density.
    WideRGB radianceAlong(ShadeContext const& query) const override;

    // The radiance that the context's hit primitive emits towards the ray's origin and its density
    // per unit area, times, when the context has a parent, the probability with which the direct
    // solver at the parent picks that light. Zero for a primitive without a light and for a light
    // whose node list rules out the parent's node. Instantiated for ShadeContext.
    template <typename Context>
    ColorPdf emittedFromPrimitive(Context const& context) const;

    LightList const& pathLights() const noexcept override { return mLightList; }
    // The sum of the scene fluxes of all lights, at least 1e-6.
    float lightFlux() const noexcept override { return mTotalFlux; }

    // Puts `lights` in place of the frame's light list and `flux` in place of its total flux, until
    // the next frame builds them anew.
    void setPathLights(LightList lights, float const flux) {
        mLightList = std::move(lights);
        mTotalFlux = flux;
    }

    // The frame's direct solver; null before the first frame.
    Abstract::DirectLightingSolver* solver() const noexcept { return mSolver.get(); }
    // Every light of the frame, the environment and sun lights included.
    Stack<OwnedLight> const& lights() const noexcept { return mLights; }
    // The portal triangles made from the scene's portal materials.
    Stack<OwnedPortal> const& portals() const noexcept { return mPortals; }
    Stack<LightShaderEntry> const& lightShaders() const noexcept { return mLightShaders; }
    // Replaces the frame's light shaders until the next frame collects the scene's.
    void setLightShaders(Stack<LightShaderEntry> shaders) { mLightShaders = std::move(shaders); }
    Stack<Abstract::VolumeShader*> const& volumeShaders() const noexcept { return mVolumeShaders; }
    // Whether the scene background overrides the environment for rays of the type.
    bool enviroOverride(RayType const type) const noexcept { return mEnviroOverride[int(type)]; }
    int lightSamples() const noexcept { return mLightSamples; }
    int maxRayDepth() const noexcept { return mMaxRayDepth; }
    // The sun light of the frame, also in lights(); null without an active sun.
    Abstract::EnviroLight* sunLight() const noexcept { return mSunLight; }
    // The environment light, also in lights(); null before the first frame.
    Abstract::EnviroLight* enviroLight() const noexcept { return mEnviroLight; }

private:
    // The scene of the current frame.
    Scene* mScene = nullptr;
    AutoPtr<Abstract::DirectLightingSolver> mSolver;
    Stack<OwnedPortal> mPortals;
    Stack<LightShaderEntry> mLightShaders;
    Stack<OwnedLight> mLights;
    LightList mLightList;
    float mTotalFlux = 1e-6f;
    bool mEnviroOverride[RAY_TYPE_COUNT] = {};
    int mLightSamples = 0;
    int mMaxRayDepth = 0;
    Stack<Abstract::VolumeShader*> mVolumeShaders;
    Abstract::EnviroLight* mSunLight = nullptr;
    Abstract::EnviroLight* mEnviroLight = nullptr;
    // Whether a frame of this session has made the groups' lights. Before that every group counts as
    // changed: a group left unchanged since an earlier session still points to that session's lights,
    // which went with it.
    bool mGroupsBuilt = false;

    void readSettings(Abstract::Settings const& settings);
    void collectShaders();
    // Drops the lights and portals that the frame does not keep; returns whether a portal went.
    bool dropChangedLights();
    // Makes lights and portals for the changed groups; returns whether a portal was made.
    bool buildChangedGroups(FrameView const& frame, ShadingParts const& shading);
    // Whether a primitive made a light, a portal, for at least one instance of its group.
    struct PrimitiveLights {
        bool light = false;
        bool portal = false;
    };
    // Makes the primitive's light and portal for every instance whose material asks for one, in the
    // group's slots `lightIndex` and `portalIndex`.
    PrimitiveLights addPrimitiveLights(LightFactory const& factory, GeometryGroup* group,
                                       Abstract::Primitive* primitive, int lightIndex, int portalIndex);
    void buildEnviroLights(FrameView const& frame, ShadingParts const& shading, bool portalsChanged);
    void buildLightList();
    void createSolver(FrameView const& frame);
};

} // namespace Tessra
