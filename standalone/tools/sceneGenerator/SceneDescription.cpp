/*
 * Builds the scene file and its material library as XML trees, and returns the two configuration
 * files as fixed text. Both trees are turned into strings by documentText, and nothing here
 * touches the disk. The parts are tied together by plain strings: the file names in Files, and the
 * material and map names, which must match between sceneXml and materialLibraryXml. Pebble
 * positions come from a generator with a fixed seed, so repeated calls give the same scene.
 */
#include "standalone/tools/sceneGenerator/SceneDescription.h"

#include "base/math/MathConstants.h"
#include "base/xml/XmlWriterNode.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace Tessra::SceneGenerator {

namespace {

constexpr char const* XML_DECLARATION = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// An affine placement as the scene file writes it: three rows of a 3 x 4 matrix, the translation
// last in each row.
using Placement = std::array<float, 12>;

// Rotation by `angle` radians about +Z, uniform scale, then translation.
Placement placement(float const scale, float const angle, float const x, float const y, float const z) {
    float const c = std::cos(angle) * scale;
    float const s = std::sin(angle) * scale;
    // Writing 0.f - s rather than -s yields 0 instead of negative zero for an unrotated placement,
    // which would otherwise be printed as "-0".
    return {c, 0.f - s, 0.f, x, s, c, 0.f, y, 0.f, 0.f, scale, z};
}

String placementText(Placement const& rows) {
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        char buffer[32];
        // Six significant digits take at most 12 characters with sign and exponent, well within
        // the buffer.
        std::snprintf(buffer, sizeof(buffer), "%.6g", double(rows[i]));
        text += (i > 0 ? " " : "") + std::string(buffer);
    }
    return String(text.c_str());
}

// A deterministic sequence of values in [0, 1).
class Sequence {
public:
    float next() {
        // A linear congruential step; the unsigned product wraps modulo 2^64 by definition.
        mState = mState * 6364136223846793005ull + 1442695040888963407ull;
        // The upper 24 bits are used because the low bits of such a generator repeat with short
        // periods. They also fit a float exactly, so the result stays below 1.
        return float(mState >> 40) / float(1ull << 24);
    }

private:
    std::uint64_t mState = 0x5EED5EEDull;
};

// The vase stands inside the ring of pebbles; pebbles that would cut into it are left out.
constexpr float VASE_X = -2.9f;
// Used both to place the vase and to keep pebbles off it, so the two stay in step when the vase
// moves.
constexpr float VASE_Y = 1.9f;
constexpr int PEBBLE_CANDIDATES = 120;

// Walks once around the origin and scatters one candidate per angular slot, dropping those too
// close to the vase. The result therefore holds at most PEBBLE_CANDIDATES entries, ordered by
// angle.
std::vector<Placement> pebblePlacements() {
    std::vector<Placement> result;
    Sequence random;
    for (int i = 0; i < PEBBLE_CANDIDATES; ++i) {
        // Each slot spans 3 degrees and the jitter covers at most 1.8 of them, so neighbours stay
        // at least 1.2 degrees apart in angle and keep their order.
        float const angle = Math::TWO_PI * (float(i) + 0.6f * random.next()) / float(PEBBLE_CANDIDATES);
        // The four draws happen in separate statements and before the vase test. Their order is
        // thus fixed, and a skipped candidate uses up as many values as a kept one, so moving the
        // vase does not reshuffle the other pebbles.
        float const radius = 2.4f + 2.6f * random.next();
        float const scale = 0.6f + 1.f * random.next();
        float const spin = Math::TWO_PI * random.next();
        float const x = radius * std::cos(angle);
        float const y = radius * std::sin(angle);
        // The largest pebble reaches about 0.43 from its centre (0.25 x 1.08 x 1.6) and the vase
        // belly about 0.54, so a distance of 1.1 leaves a gap between them.
        if (std::hypot(x - VASE_X, y - VASE_Y) < 1.1f) {
            continue;
        }
        result.push_back(placement(scale, spin, x, y, 0.f));
    }
    return result;
}

// The node's text is the name being referred to, so it must equal a name defined in
// materialLibraryXml.
XmlWriterNode& addReferenceMaterial(XmlWriterNode& parent, char const* name) {
    XmlWriterNode& material = parent.addChild(String("material"), String(name));
    material.addAttribute(String("class"), String("reference"));
    return material;
}

// One mesh file with a single instance: the placements become sibling transform nodes that share
// the one material.
void addGroup(XmlWriterNode& scene, char const* file, std::vector<Placement> const& placements, char const* material) {
    XmlWriterNode& group = scene.addChild(String("geometryGroup"), String());
    group.addChild(String("object"), String(file)).addAttribute(String("class"), String("file"));
    XmlWriterNode& instance = group.addChild(String("instance"), String());
    for (Placement const& rows : placements) {
        instance.addChild(String("transform"), placementText(rows));
    }
    addReferenceMaterial(instance, material);
}

// Returns the inner material node, not the definition, so callers append diffuse, reflect and
// similar parts directly to the result. The name goes on the definition, where references look it
// up.
XmlWriterNode& addNative(XmlWriterNode& library, char const* name) {
    XmlWriterNode& definition = library.addChild(String("materialDefinition"), String());
    definition.addAttribute(String("name"), String(name));
    XmlWriterNode& material = definition.addChild(String("material"), String());
    material.addAttribute(String("class"), String("native"));
    return material;
}

void addReflection(XmlWriterNode& material, char const* colour, char const* ior, char const* glossiness) {
    XmlWriterNode& reflect = material.addChild(String("reflect"), String());
    reflect.addChild(String("color"), String(colour));
    reflect.addChild(String("ior"), String(ior));
    reflect.addChild(String("glossiness"), String(glossiness));
    reflect.addChild(String("bsdfType"), String("Ggx"));
}

std::string documentText(XmlWriterNode const& root) {
    return XML_DECLARATION + std::string(root.toString(true).asciiStr());
}

} // namespace

std::string sceneXml() {
    XmlWriterNode scene(String("scene"), String());
    scene.addChild(String("confFile"), String(Files::SETTINGS));
    scene.addChild(String("mtlLib"), String(Files::LIBRARY));

    XmlWriterNode& sky = scene.addChild(String("environment"), String()).addChild(String("map"), String());
    sky.addAttribute(String("class"), String("texture"));
    sky.addChild(String("image"), String(Files::SKY));
    // The spherical mode matches the latitude-longitude layout that writeSkyRadiance produces.
    XmlWriterNode& projection = sky.addChild(String("uvMap"), String());
    projection.addChild(String("mode"), String("forceEnviro"));
    projection.addChild(String("enviroMode"), String("Spherical"));
    // The sky file holds linear radiance, so a gamma of 1 leaves its values as they are.
    sky.addChild(String("gamma"), String("1"));

    XmlWriterNode& camera = scene.addChild(String("camera"), String());
    camera.addAttribute(String("class"), String("perspective"));
    camera.addChild(String("origin"), String("7.2 -8.6 3.9"));
    camera.addChild(String("target"), String("-0.4 0.5 0.9"));
    camera.addChild(String("roll"), String("0 0 1"));
    camera.addChild(String("fov"), String("42"));

    addGroup(scene, Files::FLOOR, {placement(1.f, 0.f, 0.f, 0.f, 0.f)}, "FloorTiles");
    addGroup(scene, Files::KNOT, {placement(1.2f, 0.3f, 0.f, 0.f, 0.f)}, "Gold");
    addGroup(scene, Files::VASE, {placement(1.f, 0.f, VASE_X, VASE_Y, 0.f)}, "Glass");
    // The panel mesh lies in its own z = 0 plane facing down, so lifting it to 4.4 is enough to
    // light the scene from above.
    addGroup(scene, Files::LAMP, {placement(1.f, 0.5f, 0.6f, -0.8f, 4.4f)}, "LampPanel");

    // One group, instanced many times: the pebbles take turns with three materials.
    XmlWriterNode& pebbles = scene.addChild(String("geometryGroup"), String());
    pebbles.addChild(String("object"), String(Files::PEBBLE)).addAttribute(String("class"), String("file"));
    std::array<char const*, 3> const pebbleMaterials{"CoatedStone", "Stone", "BlueStone"};
    std::vector<Placement> const placements = pebblePlacements();
    for (std::size_t m = 0; m < pebbleMaterials.size(); ++m) {
        XmlWriterNode& instance = pebbles.addChild(String("instance"), String());
        // Deals the placements out in turn: with 10 of them the first material gets 0, 3, 6 and 9,
        // the second 1, 4 and 7, the third 2, 5 and 8. As the list is ordered by angle, each
        // material is spread around the ring instead of filling one sector.
        for (std::size_t i = m; i < placements.size(); i += pebbleMaterials.size()) {
            instance.addChild(String("transform"), placementText(placements[i]));
        }
        addReferenceMaterial(instance, pebbleMaterials[m]);
    }
    return documentText(scene);
}

std::string materialLibraryXml() {
    XmlWriterNode library(String("mtlLib"), String());

    XmlWriterNode& tiles = library.addChild(String("mapDefinition"), String());
    // The diffuse slot of FloorTiles refers to the map by this name.
    tiles.addAttribute(String("name"), String("FloorTexture"));
    XmlWriterNode& texture = tiles.addChild(String("map"), String());
    texture.addAttribute(String("class"), String("texture"));
    texture.addChild(String("image"), String(Files::TILES));
    XmlWriterNode& mapping = texture.addChild(String("uvMap"), String());
    mapping.addChild(String("mode"), String("uvw"));
    // Channel 0 is the one GeneratedMesh fills with mapping coordinates.
    mapping.addChild(String("mapChannel"), String("0"));
    // The floor mesh maps 0 to 1 across its whole side, so the repetition of the tiles has to come
    // from this scale.
    mapping.addChild(String("scale"), String("6 6 1"));

    XmlWriterNode& floor = addNative(library, "FloorTiles");
    floor.addChild(String("diffuse"), String()).addChild(String("map"), String("FloorTexture")).addAttribute(String("class"), String("reference"));
    addReflection(floor, "0.05 0.05 0.05", "1.5", "0.55");

    XmlWriterNode& gold = addNative(library, "Gold");
    gold.addChild(String("diffuse"), String("0.02 0.015 0.01"));
    // The high index gives the metallic look: reflectance at normal incidence is ((25 - 1) / (25 +
    // 1))^2, about 0.85, against 0.04 for an index of 1.5. The colour then tints the reflection.
    addReflection(gold, "1 0.78 0.36", "25", "0.82");

    XmlWriterNode& glass = addNative(library, "Glass");
    addReflection(glass, "1 1 1", "1.5", "1");
    XmlWriterNode& refract = glass.addChild(String("refract"), String());
    refract.addChild(String("color"), String("0.92 0.96 1"));
    // Kept equal to the index in the reflection above, so both halves describe the same glass.
    refract.addChild(String("ior"), String("1.5"));
    refract.addChild(String("glossiness"), String("1"));
    refract.addChild(String("glassMode"), String("Hybrid"));

    // Serves as a pebble material of its own and as the base of CoatedStone, so a change here
    // shows in both.
    addNative(library, "Stone").addChild(String("diffuse"), String("0.55 0.5 0.44"));
    addNative(library, "BlueStone").addChild(String("diffuse"), String("0.12 0.22 0.5"));

    // Built by hand because addNative would set the class to native, while the outer material here
    // is Layered. The coat inside is native and has a reflection but no diffuse part.
    XmlWriterNode& coatedDefinition = library.addChild(String("materialDefinition"), String());
    coatedDefinition.addAttribute(String("name"), String("CoatedStone"));
    XmlWriterNode& layered = coatedDefinition.addChild(String("material"), String());
    layered.addAttribute(String("class"), String("Layered"));
    addReferenceMaterial(layered.addChild(String("base"), String()), "Stone");
    XmlWriterNode& layer = layered.addChild(String("layer"), String());
    XmlWriterNode& coat = layer.addChild(String("material"), String());
    coat.addAttribute(String("class"), String("native"));
    addReflection(coat, "1 1 1", "1.6", "0.9");
    layer.addChild(String("weight"), String("0.35"));

    XmlWriterNode& lamp = addNative(library, "LampPanel");
    XmlWriterNode& emission = lamp.addChild(String("emission"), String());
    emission.addChild(String("color"), String("30 27 22"));
    XmlWriterNode& profile = emission.addChild(String("ies"), String());
    profile.addChild(String("file"), String(Files::LAMP_PROFILE));
    // Three rows of a 3 x 4 matrix, as in Placement; these values are the identity, so the profile
    // is not turned.
    profile.addChild(String("tm"), String("1 0 0 0 0 1 0 0 0 0 1 0"));

    return documentText(library);
}

std::string benchmarkSettings() {
    // 960 x 540 and 12 passes: meant to take about a minute on 8 cores with the default GI and
    // adaptivity; a pass limit (not a time limit) keeps the work of every benchmark run the same.
    return "# The bundled benchmark scene: image size and stop condition.\n"
           "int image.width = 960\n"
           "int image.height = 540\n"
           "int progressive.passLimit = 12\n";
}

// 96 x 54 keeps the 16:9 shape of the benchmark image, so the camera frames the same view.
std::string shortSettings() {
    // The workers' default priority, the least urgent, would let any other work of the machine
    // hold a quick render for minutes.
    return "# A quick render of the bundled scene for tests: a tiny image and two passes, at the normal\n"
           "# priority.\n"
           "int image.width = 96\n"
           "int image.height = 54\n"
           "int progressive.passLimit = 2\n"
           "int system.threadPriority = 0\n";
}

} // namespace Tessra::SceneGenerator
