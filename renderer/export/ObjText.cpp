/*
 * Turns one geometry group into OBJ text in a single pass over a writer that the caller supplies.
 * The three vector lists go out whole and in stored order, so a face can refer to them by stored
 * index plus one. The primitives follow in group order, and the texture decision made before the
 * loop holds for all faces. An unsupported primitive throws only when the loop reaches it, after
 * earlier text has been written.
 */
#include "renderer/export/ObjText.h"
#include "base/common/Exception.h"
#include "base/io/FileWriter.h"
#include "base/string/FloatText.h"
#include "base/string/ToStr.h"
#include "renderer/export/MapChannels.h"
#include "renderer/export/PrimitiveClassName.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/geometry/primitives/AnimatedTriangle.h"
#include "renderer/scene/geometry/primitives/EdgeFlags.h"
#include "renderer/scene/geometry/primitives/Sphere.h"
#include "renderer/scene/geometry/primitives/Triangle.h"
#include "renderer/scene/geometry/primitives/VolumeFractal.h"

#include <algorithm>
#include <typeinfo>

namespace Tessra {
namespace {

// Clears the edge flag that shares the word with a corner's mapping slot; left in, it would
// distort the index.
constexpr std::uint32_t MAP_SLOT_MASK = ~Detail::EDGE_FLAG_BIT;

template <typename T>
void writeVectors(FileWriter& writer, char const* keyword, Stack<T> const& values) {
    String line;
    for (T const& value : values) {
        line = String(keyword);
        appendFloatText(line, value.x);
        line += L' ';
        appendFloatText(line, value.y);
        line += L' ';
        appendFloatText(line, value.z);
        writer << line << EOL;
    }
    writer << EndOfLine{2};
}

} // namespace

bool writeObjText(GeometryGroup const& group, int const mapChannel, FileWriter& writer) {
    writeVectors(writer, "v ", group.vertices);
    writeVectors(writer, "vn ", group.normals);
    writeVectors(writer, "vt ", group.mapCoords);
    writer << "# " << group.primitives.size() << " primitives" << EOL;

    // Texture indices come from the chosen channel only when every corner has its own entry there.
    bool const withTexture = group.mapCoordIndices.size() > 0 && mapChannel < mapChannelsOf(group);
    bool wroteFace = false;
    std::int32_t lastMaterial = -1;
    for (Abstract::Primitive const* const primitive : group.primitives) {
        std::type_info const& kind = typeid(*primitive);
        // The exact class is compared, so a class derived from Triangle is refused too.
        if (kind != typeid(Triangle) && kind != typeid(AnimatedTriangle) && kind != typeid(Sphere) &&
            kind != typeid(VolumeFractal)) {
            throw Exception(String("Scene export: OBJ text cannot hold the primitive class ") +
                            primitiveClassName(kind));
        }
        // Runs before non-triangles are skipped, so a sphere can also start a material section. A
        // leading material id of -1 equals the initial value and writes no line.
        if (primitive->getMaterialId() != lastMaterial) {
            lastMaterial = primitive->getMaterialId();
            writer << EOL << "usemtl " << lastMaterial << EndOfLine{2};
        }
        if (kind != typeid(Triangle)) {
            continue;
        }
        Triangle const& triangle = static_cast<Triangle const&>(*primitive);
        writer << 'f';
        for (int corner = 0; corner < 3; ++corner) {
            writer << ' ' << triangle.vertexIndex[corner] + 1 << '/';
            if (withTexture) {
                // A corner's channels lie side by side: slot 6 with channel 1 reads entry 7, or
                // entry 6 when only seven exist.
                int const position = int((std::uint32_t(triangle.mapCoordBase[corner]) & MAP_SLOT_MASK)) + mapChannel;
                writer << group.mapCoordIndices[std::min(position, group.mapCoordIndices.size() - 1)] + 1;
            }
            writer << '/' << triangle.normalIndex[corner] + 1;
        }
        writer << EOL;
        wroteFace = true;
    }
    // A group of spheres alone gives true even without mapping.
    return withTexture || !wroteFace;
}

} // namespace Tessra
