#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/api/ICore.h"
#include "renderer/api/IMaterial.h"
#include "renderer/scene/materialModel/Map.h"
#include "renderer/structs/Pos.h"

#include <cstdint>

namespace Tessra {

class GeometryGroup;
class Scene;

namespace Abstract {
class Settings;
}

// The material preview's studio set: a curved backdrop, a key and a fill light, a camera and
// optionally a sphere carrying the host's materials, with a render configuration for small, fast
// swatches. Core::setupMtlPreviewScene checks its arguments and calls setupMtlPreview. Everything
// here runs on the host's thread, outside a render session of the same scene or settings.

// One unit of the geometry tables (MaterialPreviewGeometry.h) is sceneScale / 500 scene units.
inline constexpr float PREVIEW_TABLE_UNITS_PER_SCALE = 500.f;
// The sphere of the preview: segments around its polar axis and rings.
inline constexpr int PREVIEW_SPHERE_SEGMENTS = 32;
inline constexpr int PREVIEW_SPHERE_RINGS = 16;
// 37 degrees.
inline constexpr float PREVIEW_FIELD_OF_VIEW = 0.6457718f;
// The camera stands this many scene scales in front of the sphere's centre.
inline constexpr float PREVIEW_CAMERA_DISTANCE = 4.f;

// The backdrop's grey checker: cells of half a unit of the map coordinates of channel 0, grey 0.5
// where u and v both lie in the upper or both in the lower half of their unit (exactly 0.5 counts
// as lower), 0.25 elsewhere; alpha 1. Only the colour works: the other operations throw the
// checker's STOP texts.
class MtlBackgroundChecker : public Abstract::Map {
public:
    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;
    bool exportMap(IResourceManager& manager, XmlWriterNode& node) const override;
    String name() const override;
};

// Native materials of the set, from a default description with only the named input changed:
// the key light emits (8k, 8k, 8k), the fill light (0.25k, 0.5k, k); the backdrop's diffuse is
// the checker (true) or the constant grey 0.375 (false).
SharedPtr<IMaterial> keyLightMtl(float intensity);
SharedPtr<IMaterial> fillLightMtl(float intensity);
SharedPtr<IMaterial> backgroundMtl(bool checker);

// Appends a UV sphere to the group: segments x rings + 2 vertices, normals and map coordinates
// (the two poles first) with one map-coordinate index each, and 2 x segments x rings triangles
// wound counter-clockwise from outside, whose material ids rotate over materialCount ids. Throws
// Exception for fewer than 3 segments, 1 ring or 1 material id, before it appends anything.
void buildSphere(GeometryGroup& group, Pos centre, float radius, int segments, int rings, int materialCount);

// The preview's pass limit and GI-to-AA ratio for a quality: q truncated towards zero, at least 1;
// 32 q truncated, from 1 to 32. A quality that is not a number counts as 1; the pass limit stays
// within the range of "progressive.passLimit".
std::int32_t previewPassLimit(float quality) noexcept;
std::int32_t previewGiToAaRatio(float quality) noexcept;

// Sets every persisted setting but "image.width" and "image.height" back to its default, then
// the preview's render configuration for the quality, at the normal priority. The first value the settings refuse
// throws, leaving the settings partly reset.
void configureMtlPreviewSettings(Abstract::Settings& settings, float quality);

// The whole set-up: the settings (configureMtlPreviewSettings), then the scene rebuilt from
// scratch: black background, no global medium, no sun, no light shaders, no geometry groups but
// the preview's one, the camera. Volume shaders and the render mask stay. Throws Exception, before
// anything changes, when config.previewObject is 1 and config.materials is empty.
void setupMtlPreview(ICore::MtlSceneConfig const& config, Scene& scene, Abstract::Settings& settings);

} // namespace Tessra
