#pragma once

#include "renderer/api/IMaterialSet.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/materials/NativeMtl.h"

#include <cstdint>

// Scenes of quads (closed boxes, lit rooms) for render fixtures and benches.
namespace Tessra::Testing {

// A new geometry group of the scene.
inline GeometryGroup& addGroup(Scene& scene) {
    return *dynamic_cast<GeometryGroup*>(scene.addGeomGroup(scene.nextGroupId--));
}

// Places the group once, untransformed, with the material; `sourceNode` tells the instance apart.
inline SceneInstance& addInstance(GeometryGroup& group, SharedPtr<Abstract::Material> const& material,
                                  void* const sourceNode) {
    auto& instance = *dynamic_cast<SceneInstance*>(
        group.addInstance(AnimatedType<AffineTm>(AffineTm::IDENTITY), sourceNode, nullptr));
    IMaterialSet set;
    set.materials[0] = material;
    instance.addMaterial(set);
    return instance;
}

// Two triangles of the parallelogram from `corner` along the two edges, facing edgeA x edgeB.
inline void addQuad(GeometryGroup& group, Pos const& corner, Dir const& edgeA, Dir const& edgeB) {
    std::int32_t const base = group.vertices.size();
    group.vertices.push(corner);
    group.vertices.push(corner + edgeA);
    group.vertices.push(corner + edgeA + edgeB);
    group.vertices.push(corner + edgeB);
    std::int32_t const normal = group.normals.size();
    group.normals.push(normalize(cross(edgeA, edgeB)));
    for (IndexTriplet const& corners : {IndexTriplet(base, base + 1, base + 2), IndexTriplet(base, base + 2, base + 3)}) {
        TriangleData data;
        data.materialId = 0;
        data.vertexIndices.staticValue() = corners;
        data.normalIndices.staticValue() = IndexTriplet(normal, normal, normal);
        group.addPrimitive(data);
    }
}

// The six walls of the closed box from -1 to 1 on every axis, facing inwards, in the order floor,
// ceiling, -x, +x, -y, +y.
inline void addClosedBox(GeometryGroup& group) {
    Dir const x(2.f, 0.f, 0.f);
    Dir const y(0.f, 2.f, 0.f);
    Dir const z(0.f, 0.f, 2.f);
    addQuad(group, Pos(-1.f, -1.f, -1.f), x, y);
    addQuad(group, Pos(-1.f, -1.f, 1.f), y, x);
    addQuad(group, Pos(-1.f, -1.f, -1.f), y, z);
    addQuad(group, Pos(1.f, -1.f, -1.f), z, y);
    addQuad(group, Pos(-1.f, -1.f, -1.f), z, x);
    addQuad(group, Pos(-1.f, 1.f, -1.f), x, z);
}

// The square light of 0.5 x 0.5 just under the ceiling of that box, facing down.
inline void addCeilingLight(GeometryGroup& group) {
    addQuad(group, Pos(-0.25f, -0.25f, 0.98f), Dir(0.f, 0.5f, 0.f), Dir(0.5f, 0.f, 0.f));
}

// A diffuse surface of the albedo that emits `emission` when it is above 0.
inline SharedPtr<NativeMtl> diffuseMaterial(Rgb const& albedo, float const emission = 0.f) {
    NativeMtlData data;
    data.diffuse = ColorOrMap(albedo);
    if (emission > 0.f) {
        data.emission.color = ColorOrMap(Rgb(emission));
    }
    return makeSharedPtr<NativeMtl>(data, ShadowCatcherMode::Ordinary);
}

// Clear glass of index 1.5 with its Fresnel reflection, refracting light paths as well as eye
// paths: a surface with delta lobes only.
inline SharedPtr<NativeMtl> clearGlass() {
    NativeMtlData data;
    data.diffuse = ColorOrMap(Rgb(0.f));
    data.reflectColor = ColorOrMap(Rgb(1.f));
    data.reflectIor = ColorOrMap(Rgb(1.5f));
    data.refractColor = ColorOrMap(Rgb(1.f));
    data.refractIor = ColorOrMap(Rgb(1.5f));
    data.glassMode = GlassMode::Caustics;
    return makeSharedPtr<NativeMtl>(data, ShadowCatcherMode::Ordinary);
}

// A sphere of radius `r` at `centre` in the empty group, placed with the material.
inline SceneInstance& addSphere(GeometryGroup& group, Pos const& centre, float const r,
                                SharedPtr<Abstract::Material> const& material, void* const sourceNode) {
    SphereData sphere;
    sphere.materialId = 0;
    group.addPrimitive(sphere);
    AffineTm const placement(Float4(r, 0.f, 0.f, centre.x), Float4(0.f, r, 0.f, centre.y),
                             Float4(0.f, 0.f, r, centre.z));
    auto& instance =
        *dynamic_cast<SceneInstance*>(group.addInstance(AnimatedType<AffineTm>(placement), sourceNode, nullptr));
    IMaterialSet set;
    set.materials[0] = material;
    instance.addMaterial(set);
    return instance;
}

// The box with a white floor, ceiling, front and back wall, a red wall at -x and a green wall at
// +x, all diffuse, lit by the ceiling light of emission 12. `newGroup()` gives a new geometry group
// of the scene, `newInstance(group, material)` places the group with the material.
template <typename NewGroup, typename NewInstance>
void addLitRoom(NewGroup&& newGroup, NewInstance&& newInstance) {
    Dir const x(2.f, 0.f, 0.f);
    Dir const y(0.f, 2.f, 0.f);
    Dir const z(0.f, 0.f, 2.f);
    GeometryGroup& white = newGroup();
    addQuad(white, Pos(-1.f, -1.f, -1.f), x, y);
    addQuad(white, Pos(-1.f, -1.f, 1.f), y, x);
    addQuad(white, Pos(-1.f, -1.f, -1.f), z, x);
    addQuad(white, Pos(-1.f, 1.f, -1.f), x, z);
    newInstance(white, diffuseMaterial(Rgb(0.7f)));
    GeometryGroup& red = newGroup();
    addQuad(red, Pos(-1.f, -1.f, -1.f), y, z);
    newInstance(red, diffuseMaterial(Rgb(0.7f, 0.15f, 0.1f)));
    GeometryGroup& green = newGroup();
    addQuad(green, Pos(1.f, -1.f, -1.f), z, y);
    newInstance(green, diffuseMaterial(Rgb(0.15f, 0.6f, 0.15f)));
    GeometryGroup& light = newGroup();
    addCeilingLight(light);
    newInstance(light, diffuseMaterial(Rgb(0.f), 12.f));
}

} // namespace Tessra::Testing
