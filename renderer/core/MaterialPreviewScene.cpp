/*
 * Turns a host's scene and settings into a material preview: a curved backdrop, two square lights
 * and, on request, a sphere carrying the host's materials. setupMtlPreview drives it: it stores
 * the settings, empties the scene, places the camera, then fills one geometry group seen through
 * one instance. Triangles name their materials by position in the instance's list, so the order in
 * which materials are added and the ids given to triangles must change together. The backdrop and
 * lights come from constant tables indexed from zero and therefore go into the group before the
 * sphere, which offsets its own indices by what is already there.
 */
#include "renderer/core/MaterialPreviewScene.h"

#include "base/common/Array.h"
#include "base/common/Exception.h"
#include "base/math/Float4Functions.h"
#include "base/math/MathConstants.h"
#include "base/string/ToStr.h"
#include "base/thread/Scheduler.h"
#include "renderer/api/IInstance.h"
#include "renderer/api/StopTexts.h"
#include "renderer/core/MaterialPreviewGeometry.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/materialModel/NativeMtlData.h"
#include "renderer/settingIds/SettingsEnums.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/shadingContext/IShadeContext.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace Tessra {

namespace {

using Math::PI;
using Math::TWO_PI;

// Emission of the lights per unit of intensity.
constexpr float KEY_LIGHT_EMISSION = 8.f;
// Blue is four times red, so the fill light is bluish while the key light is neutral.
constexpr Rgb FILL_LIGHT_EMISSION(0.25f, 0.5f, 1.f);
constexpr float BACKDROP_GREY = 0.375f;
constexpr float CHECKER_LIGHT = 0.5f;
constexpr float CHECKER_DARK = 0.25f;
constexpr float CHECKER_HALF = 0.5f;

// The render configuration of a preview: no secondary GI, short paths, clamped samples, a coarse
// environment, the parabolic pre-filter.
constexpr std::int32_t NO_SECONDARY_SOLVER = 1;
constexpr std::int32_t PREVIEW_MAX_RAY_DEPTH = 6;
constexpr float PREVIEW_MAX_SAMPLE_INTENSITY = 3.f;
constexpr std::int32_t PREVIEW_ENV_RESOLUTION = 100;
constexpr float PREVIEW_LIGHT_SAMPLES_MULT = 2.f;
constexpr float PREVIEW_HIGHLIGHT_COMPRESSION = 1.5f;
constexpr std::int32_t MAX_GI_TO_AA_RATIO = 32;
constexpr float PREVIEW_PREFILTER_WIDTH = 1.5f;
// One pass without anti-aliasing: a wider filter smooths the edges instead.
constexpr float SINGLE_PASS_PREFILTER_WIDTH = 1.75f;

// Sets the emission alone; the rest of the material keeps the defaults of NativeMtlData.
SharedPtr<IMaterial> emissiveMtl(Rgb const& emission) {
    NativeMtlData data;
    data.emission.color.setColor(emission);
    return data.createMaterial();
}

// x truncated towards zero and clamped to [low, high]; NaN gives low.
std::int32_t truncatedWithin(float const x, std::int32_t const low, std::int32_t const high) noexcept {
    // Written as a negated comparison so that NaN, which fails every ordered comparison, also
    // lands here.
    if (!(x >= float(low))) {
        return low;
    }
    // For the largest 32-bit integer, float(high) rounds up to 2147483648. Comparing with >= keeps
    // that value away from the cast below, where it would not fit.
    if (x >= float(high)) {
        return high;
    }
    return std::int32_t(x);
}

// Makes an undefined quality behave as quality 1. Without it the clamp would turn NaN into its low
// bound, giving a GI ratio of 1 instead of 32.
float nanAsOne(float const quality) noexcept {
    return std::isnan(quality) ? 1.f : quality;
}

IMaterialSet setOf(SharedPtr<IMaterial> const& material) {
    IMaterialSet set;
    set.materials[0] = material;
    return set;
}

// The map indices are positions in the group's mapCoordIndices, one step before mapCoords itself;
// both callers fill that list accordingly.
TriangleData triangle(StaticArray<std::int32_t, 3> const& vertex, StaticArray<std::int32_t, 3> const& normal,
                      StaticArray<std::int32_t, 3> const& mapIndexBase, std::int32_t const materialId) {
    TriangleData data;
    data.vertexIndices.staticValue() = {vertex[0], vertex[1], vertex[2]};
    data.normalIndices.staticValue() = {normal[0], normal[1], normal[2]};
    data.mapIndexBase = mapIndexBase;
    data.materialId = materialId;
    return data;
}

// Steps 3 to 5 of the scene: everything of an earlier set-up goes, except volume shaders and the
// render mask.
void clearScene(Scene& scene) {
    scene.setBackground(ColorOrMap(Rgb(0.f, 0.f, 0.f)));
    scene.setGlobalMedium(SharedPtr<IMaterial>());
    scene.getSun().active = false;
    scene.deleteAllLightShaders();
    // Each round reads the first group afresh, since the deletion changes the container. The lock
    // covers just that read and is released before deleteGeomGroup runs.
    while (scene.numGeomGroups() > 0) {
        IGeometryGroup* first = nullptr;
        {
            std::lock_guard const guard(scene.geometryLock);
            first = *scene.geometryGroups.begin();
        }
        scene.deleteGeomGroup(first);
    }
}

// The camera stands on the -y side and looks at the origin with z up. The instance made in
// setupMtlPreview lowers the set by s, which brings the sphere's centre to that origin. The
// distance grows with s, so the framing is the same at any scale.
void placeCamera(Scene& scene, float const s) {
    scene.getCamera().createPerspective(AnimatedType<Pos>(Pos(0.f, -PREVIEW_CAMERA_DISTANCE * s, 0.f)),
                                        AnimatedType<Pos>(Pos(0.f, 0.f, 0.f)), AnimatedType<Dir>(Dir(0.f, 0.f, 1.f)),
                                        AnimatedType<float>(PREVIEW_FIELD_OF_VIEW));
}

// The tables' points in scene units, each light's corners scaled about the light's centre.
void appendSetGeometry(GeometryGroup& group, float const s, float const lightScale) {
    // With s = 1 and 500 table units per scale, the 4000 units wide backdrop becomes 8 scene units
    // wide.
    float const unit = s / PREVIEW_TABLE_UNITS_PER_SCALE;
    auto const scaled = [unit](Pos const& p) { return Pos(p.x * unit, p.y * unit, p.z * unit); };
    auto const aboutCentre = [&](Pos const& p, Pos const& centre) {
        // Scaling about the centre keeps the light in place: a factor of 2 doubles its sides and
        // makes its area four times as large.
        Pos const c = scaled(centre);
        return c + (scaled(p) - c) * lightScale;
    };
    // Points are pushed in table order without a base offset, and addSetTriangles uses the table
    // indices as they are. The group must therefore be empty when this runs.
    for (int k = 0; k < PREVIEW_VERTEX_COUNT; ++k) {
        Pos point = scaled(VERTICES[k]);
        if (k >= PREVIEW_KEY_LIGHT_FIRST && k < PREVIEW_KEY_LIGHT_FIRST + PREVIEW_LIGHT_CORNERS) {
            point = aboutCentre(VERTICES[k], KEY_LIGHT_CENTER);
        } else if (k >= PREVIEW_FILL_LIGHT_FIRST && k < PREVIEW_FILL_LIGHT_FIRST + PREVIEW_LIGHT_CORNERS) {
            point = aboutCentre(VERTICES[k], FILL_LIGHT_CENTER);
        }
        group.vertices.push(point);
    }
    for (Dir const& normal : NORMALS) {
        group.normals.push(normal);
    }
    // Index k names map coordinate k, so the mapCoord numbers of FACES serve directly as positions
    // in mapCoordIndices.
    for (int k = 0; k < PREVIEW_MAP_COORD_COUNT; ++k) {
        group.mapCoords.push(TVERTICES[k]);
        group.mapCoordIndices.push(k);
    }
}

// Rows 0 to 35 get backdropId, rows 36 and 37 the key light's id and rows 38 and 39 the fill
// light's. This matches the order in which setupMtlPreview adds the three materials.
void addSetTriangles(GeometryGroup& group, std::int32_t const backdropId) {
    for (int row = 0; row < PREVIEW_FACE_COUNT; ++row) {
        std::int32_t const id = row < PREVIEW_BACKDROP_FACES          ? backdropId
                                : row < PREVIEW_FILL_LIGHT_FIRST_FACE ? backdropId + 1
                                                                      : backdropId + 2;
        PreviewFace const& face = FACES[row];
        group.addPrimitive(triangle(face.vertex, face.normal, face.mapCoord, id));
    }
}

} // namespace

Rgb MtlBackgroundChecker::evalColor(IShadeContext const& context, TextureCache*, float& alpha) const {
    alpha = 1.f;
    Pos const uvw = context.getMapCoords(0);
    bool const upperU = uvw.x - std::floor(uvw.x) > CHECKER_HALF;
    bool const upperV = uvw.y - std::floor(uvw.y) > CHECKER_HALF;
    float const grey = upperU == upperV ? CHECKER_LIGHT : CHECKER_DARK;
    return Rgb(grey, grey, grey);
}

// The checker exists to give a diffuse colour. The scalar, bump, export and name requests below
// each throw with their own text instead of returning a made-up value.
float MtlBackgroundChecker::evalMono(IShadeContext const&, TextureCache*, float&) const {
    throw Exception(String(StopText::PREVIEW_CHECKER_MONO));
}

Dir MtlBackgroundChecker::evalBump(IShadeContext const&, TextureCache*) const {
    throw Exception(String(StopText::PREVIEW_CHECKER_BUMP));
}

bool MtlBackgroundChecker::exportMap(IResourceManager&, XmlWriterNode&) const {
    throw Exception(String(StopText::PREVIEW_CHECKER_EXPORT));
}

String MtlBackgroundChecker::name() const {
    throw Exception(String(StopText::PREVIEW_CHECKER_NAME));
}

// An intensity of 0.5 gives an emission of 4 in each channel.
SharedPtr<IMaterial> keyLightMtl(float const intensity) {
    float const value = KEY_LIGHT_EMISSION * intensity;
    return emissiveMtl(Rgb(value, value, value));
}

// Scaling all three channels alike keeps the tint: intensity 2 gives (0.5, 1, 2).
SharedPtr<IMaterial> fillLightMtl(float const intensity) {
    return emissiveMtl(
        Rgb(FILL_LIGHT_EMISSION.r * intensity, FILL_LIGHT_EMISSION.g * intensity, FILL_LIGHT_EMISSION.b * intensity));
}

// The plain grey 0.375 is the mean of the checker's 0.5 and 0.25, so switching the pattern keeps
// the backdrop's average reflectance.
SharedPtr<IMaterial> backgroundMtl(bool const checker) {
    NativeMtlData data;
    if (checker) {
        data.diffuse.setMap(makeSharedPtr<MtlBackgroundChecker>());
    } else {
        data.diffuse.setColor(Rgb(BACKDROP_GREY, BACKDROP_GREY, BACKDROP_GREY));
    }
    return data.createMaterial();
}

namespace {

// The sines and cosines of the segments' angles around the axis, the same for every ring: the
// angles accumulated once in single precision, their sines and cosines taken four at a time.
void anglesAroundAxis(int const segments, Array<float>& sinPhi, Array<float>& cosPhi) {
    float const step = TWO_PI / float(segments);
    float phi = 0.f;
    float lanes[4];
    // The last round may have spare lanes. With 6 segments the second round holds angles 4 and 5,
    // then the stopped angle twice; the copy loop below drops the spare results, so the arrays
    // need just `segments` entries.
    for (int first = 0; first < segments; first += 4) {
        for (int lane = 0; lane < 4; ++lane) {
            lanes[lane] = phi;
            if (first + lane < segments) {
                phi += step;
            }
        }
        auto const [sines, cosines] = sincos(Float4(lanes[0], lanes[1], lanes[2], lanes[3]));
        for (int lane = 0; lane < 4 && first + lane < segments; ++lane) {
            sinPhi[first + lane] = sines[lane];
            cosPhi[first + lane] = cosines[lane];
        }
    }
}

// The points of the rings from the top pole down, each with its normal and map coordinate.
void addRings(GeometryGroup& group, Pos const centre, float const radius, int const segments, int const rings) {
    Array<float> sinPhi(segments);
    Array<float> cosPhi(segments);
    anglesAroundAxis(segments, sinPhi, cosPhi);
    // Dividing by rings + 1 keeps the rings off the poles, which buildSphere adds itself. A single
    // ring lies on the equator, at PI / 2.
    float const ringStep = PI / float(rings + 1);
    float theta = 0.f;
    for (int j = 0; j < rings; ++j) {
        theta += ringStep;
        float const sinTheta = std::sin(theta);
        float const cosTheta = std::cos(theta);
        // Equals 1 - theta / PI, so v falls from the top towards the bottom and meets the poles'
        // values of 1 and 0.
        float const v = std::acos(-cosTheta) / PI;
        for (int i = 0; i < segments; ++i) {
            // A unit vector from the centre, so it serves as the smooth normal as it is and gives
            // the position once multiplied by the radius.
            Dir const d(cosPhi[i] * sinTheta, sinPhi[i] * sinTheta, cosTheta);
            group.vertices.push(centre + d * radius);
            group.normals.push(d);
            // The seam (u = 0) lies on the +y side, away from the camera.
            float a = std::atan2(d.y, d.x) - PI / 2.f;
            // Wraps the angle into one turn counted from +y. A point on the +x side has a = -PI /
            // 2, which becomes 3 PI / 2 and u = 0.75; the side facing the camera gets u = 0.5.
            if (a < 0.f) {
                a += TWO_PI;
            }
            float const u = a / TWO_PI;
            group.mapCoords.push(Pos(u, v, u));
        }
    }
}

} // namespace

// Appends a closed sphere to whatever the group holds, with material ids from 0 to materialCount -
// 1. It makes segments * rings + 2 points and 2 * segments * rings triangles: 4 segments and 2
// rings give 10 points and 16 triangles.
void buildSphere(GeometryGroup& group, Pos const centre, float const radius, int const segments, int const rings,
                 int const materialCount) {
    // Fewer than 3 segments enclose no volume, and a material count of 0 would divide by zero in
    // the id arithmetic below. Checking first leaves the group untouched on failure.
    if (segments < 3 || rings < 1 || materialCount < 1) {
        throw Exception("A preview sphere needs at least 3 segments, 1 ring and 1 material id, not " + toStr(segments) +
                        ", " + toStr(rings) + " and " + toStr(materialCount));
    }
    // Step 1: every index below is relative to the arrays' lengths now.
    std::int32_t const vertexBase = group.vertices.size();
    std::int32_t const normalBase = group.normals.size();
    std::int32_t const mapBase = group.mapCoords.size();
    std::int32_t const mapIndexBase = group.mapCoordIndices.size();
    // The two extra points are the poles, numbered 0 and 1 before the ring points.
    int const count = segments * rings + 2;
    group.vertices.reserve(vertexBase + count);
    group.normals.reserve(normalBase + count);
    group.mapCoords.reserve(mapBase + count);
    group.mapCoordIndices.reserve(mapIndexBase + count);

    // Step 2: one map-coordinate index per point, naming the point's own map coordinate.
    for (int k = 0; k < count; ++k) {
        // The indices may be written ahead of the coordinates because poles and rings then push
        // exactly `count` coordinates in the same order. After the preview set, which holds 44
        // coordinates, the first index is 44.
        group.mapCoordIndices.push(mapBase + k);
    }
    // Step 3: the poles.
    group.vertices.push(Pos(centre.x, centre.y, centre.z + radius));
    group.normals.push(Dir(0.f, 0.f, 1.f));
    group.mapCoords.push(Pos(0.75f, 1.f, 0.75f));
    group.vertices.push(Pos(centre.x, centre.y, centre.z - radius));
    group.normals.push(Dir(0.f, 0.f, -1.f));
    group.mapCoords.push(Pos(0.25f, 0.f, 0.25f));

    // Step 4: the rings.
    addRings(group, centre, radius, segments, rings);

    // Step 5: triangles; each corner's vertex, normal and map-coordinate index share its number.
    auto const add = [&](int const a, int const b, int const c, std::int32_t const id, bool const diagonal) {
        TriangleData data =
            triangle({vertexBase + a, vertexBase + b, vertexBase + c}, {normalBase + a, normalBase + b, normalBase + c},
                     {mapIndexBase + a, mapIndexBase + b, mapIndexBase + c}, id);
        // The second triangle of a quad starts with corners q(j, next) and q(j + 1, i), the ends
        // of the quad's diagonal; that call clears flag 0.
        data.edgeFlags[0] = !diagonal;
        group.addPrimitive(data);
    };
    // Ring points start after the two poles and run ring by ring, matching the push order of
    // addRings: with 8 segments, q(1, 3) is 2 + 8 + 3 = 13.
    auto const q = [segments](int const j, int const i) { return 2 + j * segments + i; };
    constexpr int TOP = 0;
    constexpr int BOTTOM = 1;
    int m = 0;
    for (int i = 0; i < segments; ++i) {
        // The last column joins back to column 0, so the rings close without duplicated points.
        int const next = (i + 1) % segments;
        for (int j = 0; j + 1 < rings; ++j) {
            // Both triangles of a quad share one id. The counter advances before use and carries
            // on across columns and into the caps, so 3 materials give 1, 2, 0, 1 and so on; a
            // single material gives 0 throughout.
            m = (m + 1) % materialCount;
            add(q(j, i), q(j + 1, i), q(j, next), m, false);
            add(q(j, next), q(j + 1, i), q(j + 1, next), m, true);
        }
    }
    int const lastRing = rings - 1;
    for (int i = 0; i + 1 < segments; ++i) {
        m = (m + 1) % materialCount;
        add(TOP, q(0, i), q(0, i + 1), m, false);
        // The ring corners are in the opposite order to the top cap's, so that both caps turn
        // counter-clockwise seen from outside.
        add(BOTTOM, q(lastRing, i + 1), q(lastRing, i), m, false);
    }
    // The caps that close the seam; the bottom one takes the id after its partner's.
    m = (m + 1) % materialCount;
    // The loop above stops one segment early because its i + 1 does not wrap; these two triangles
    // join the last point to the first.
    add(TOP, q(0, segments - 1), q(0, 0), m, false);
    add(BOTTOM, q(lastRing, 0), q(lastRing, segments - 1), (m + 1) % materialCount, false);
}

// Quality is in effect the number of passes: 3.7 gives 3, while 0.2, negative values and NaN give
// 1.
std::int32_t previewPassLimit(float const quality) noexcept {
    // Never beyond what "progressive.passLimit" takes: an infinite quality is its largest value.
    PropertyDescriptor const* const passLimit = PropertyDescriptor::get(SettingId::ProgressivePassLimit);
    // If the setting has no descriptor or no integer maximum, the limit falls back to the largest
    // 32-bit integer.
    std::int32_t const highest = passLimit != nullptr && passLimit->maxValue.type == PropertyType::INT
                                     ? passLimit->maxValue.getInt()
                                     : std::numeric_limits<std::int32_t>::max();
    return truncatedWithin(nanAsOne(quality), 1, highest);
}

// Quality 0.5 gives 16 and 0.01 gives 1. From quality 1 upwards the ratio stays at 32, so higher
// qualities add passes alone.
std::int32_t previewGiToAaRatio(float const quality) noexcept {
    return truncatedWithin(float(MAX_GI_TO_AA_RATIO) * nanAsOne(quality), 1, MAX_GI_TO_AA_RATIO);
}

// The reset to defaults must come before the preview's own values, which it would otherwise
// overwrite. Settings without the Persistent flag are not reset.
void configureMtlPreviewSettings(Abstract::Settings& settings, float const quality) {
    // The host's image size survives; everything else that configuration files hold goes back to
    // its default.
    for (int index = 0; index < PropertyDescriptor::descriptorsCount(); ++index) {
        PropertyDescriptor const* const descriptor = PropertyDescriptor::getNth(index);
        if (descriptor == nullptr || !descriptor->flags.has(PropertyFlag::Persistent) ||
            descriptor->id == settingNumber(SettingId::ImageWidth) ||
            descriptor->id == settingNumber(SettingId::ImageHeight)) {
            continue;
        }
        settings.set(descriptor->id, descriptor->defaultValue);
    }
    std::int32_t const passLimit = previewPassLimit(quality);
    settings.setValue<SettingId::ShadingSecondarySolver>(NO_SECONDARY_SOLVER);
    settings.setValue<SettingId::ProgressivePassLimit>(passLimit);
    settings.setValue<SettingId::ShadingMaxRayDepth>(PREVIEW_MAX_RAY_DEPTH);
    settings.setValue<SettingId::ShadingMaxSampleIntensity>(PREVIEW_MAX_SAMPLE_INTENSITY);
    settings.setValue<SettingId::LightsEnvResolution>(PREVIEW_ENV_RESOLUTION);
    settings.setValue<SettingId::ShadingExitColor>(Float4(0.f, 0.f, 0.f, 0.f));
    settings.setValue<SettingId::LightsSamplesMult>(PREVIEW_LIGHT_SAMPLES_MULT);
    settings.setValue<SettingId::ColorMapHighlightCompression>(PREVIEW_HIGHLIGHT_COMPRESSION);
    settings.setValue<SettingId::ShadingGiToAaRatio>(previewGiToAaRatio(quality));
    settings.setValue<SettingId::ImagePrefilterType>(ImagePreFilterType::Parabolic);
    settings.setValue<SettingId::ImagePrefilterWidth>(PREVIEW_PREFILTER_WIDTH);
    // An editor waits for its swatch: at the least urgent priority, the default of a render that
    // runs for long, any other work of the machine would hold it for minutes.
    settings.setValue<SettingId::SystemThreadPriority>(Scheduler::WORKER_PRIORITY_NORMAL);
    // Reached for any quality below 2 and for NaN. It must follow the general values, since it
    // replaces the filter width of 1.5 stored above.
    if (passLimit == 1) {
        settings.setValue<SettingId::ShadingEnableAa>(false);
        settings.setValue<SettingId::ImagePrefilterWidth>(SINGLE_PASS_PREFILTER_WIDTH);
    }
}

// Rebuilds the scene from the configuration. A previewObject other than 1 gives the set without a
// sphere, and then an empty material list is accepted. The material check comes before any change
// to settings or scene.
void setupMtlPreview(ICore::MtlSceneConfig const& config, Scene& scene, Abstract::Settings& settings) {
    bool const withSphere = config.previewObject == 1;
    std::int32_t const hostMaterials = config.materials.size();
    if (withSphere && hostMaterials == 0) {
        throw Exception(String("The material preview's sphere needs at least one material set"));
    }
    // Every setting is stored before the scene changes, so a refused value leaves the scene as it was.
    configureMtlPreviewSettings(settings, config.quality);
    clearScene(scene);

    float const s = config.sceneScale;
    placeCamera(scene, s);
    auto& group = static_cast<GeometryGroup&>(*scene.addGeomGroup(-1));
    AffineTm placement = AffineTm::IDENTITY;
    // Lowers everything in the group by s: the floor ends up at z = -s and the sphere's centre, at
    // height s in the group, at the origin the camera looks at.
    placement[2] = Float4(0.f, 0.f, 1.f, -s);
    IInstance* const instance = group.addInstance(AnimatedType<AffineTm>(placement), nullptr, nullptr);
    // The host's sets take the first ids. With two of them the sphere uses 0 and 1, the backdrop
    // gets 2, the key light 3 and the fill light 4.
    for (IMaterialSet const& set : config.materials) {
        instance->addMaterial(set);
    }
    appendSetGeometry(group, s, config.lightScale);

    // The lights' power does not change with their size: the emission falls with the area.
    float const lightEmission = config.lightIntensity / (config.lightScale * config.lightScale);
    // Continues the id order that addSetTriangles expects: backdrop, key light, fill light. As for
    // the emission, a lightScale of 2 gives four times the area and a quarter of the emission.
    instance->addMaterial(setOf(backgroundMtl(config.checkerBackground)));
    instance->addMaterial(setOf(keyLightMtl(lightEmission)));
    instance->addMaterial(setOf(fillLightMtl(lightEmission)));
    addSetTriangles(group, hostMaterials);

    if (withSphere) {
        // Radius and centre height are both s, so the sphere touches the floor. It comes after the
        // set because its indices start where the set's end.
        buildSphere(group, Pos(0.f, 0.f, s), s, PREVIEW_SPHERE_SEGMENTS, PREVIEW_SPHERE_RINGS, hostMaterials);
    }
}

} // namespace Tessra
