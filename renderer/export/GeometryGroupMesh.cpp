/*
 * Presents a geometry group as a mesh that a geometry file writer can read. A snapshot receives
 * the group's vertices and normals unchanged, then one face per triangle, and last the mapping
 * coordinates. Those are renumbered per channel while the faces are built, so they can be handed
 * over only after the last face. The sample argument of both methods is ignored: motion is carried
 * by the index samples inside the faces, not by separate snapshots.
 */
#include "renderer/export/GeometryGroupMesh.h"
#include "base/common/Exception.h"
#include "renderer/export/MapChannels.h"
#include "renderer/export/PrimitiveClassName.h"
#include "renderer/meshFiles/MeshTriangle.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/geometry/primitives/AnimatedTriangle.h"
#include "renderer/scene/geometry/primitives/EdgeFlags.h"
#include "renderer/scene/geometry/primitives/Sphere.h"
#include "renderer/scene/geometry/primitives/Triangle.h"
#include "renderer/scene/geometry/primitives/VolumeFractal.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

namespace Tessra {
namespace {

// Clears the edge flag that shares the integer with a corner's mapping slot, leaving the position
// in mapCoordIndices.
constexpr std::uint32_t MAP_SLOT_MASK = ~Detail::EDGE_FLAG_BIT;
// Keeps the low 16 bits, the width of the face's material id: 65537 becomes 1, and -1 becomes
// 65535.
constexpr std::uint32_t MATERIAL_ID_MASK = 0xFFFFu;

// Per channel, the group's coordinates that the faces use, in order of first use, and the table
// from a group coordinate to its number in the channel (-1 before its first use).
class ChannelCompaction {
public:
    // Gives each channel its own table as long as the group's coordinates. With zero channels both
    // lists are empty and addCorners sets only the edge flags. The group is held by reference and
    // must outlive this object.
    ChannelCompaction(GeometryGroup const& group, int const channels)
        : mGroup(group),
          mUsed(std::size_t(channels)),
          mNumbers(std::size_t(channels), std::vector<std::int32_t>(std::size_t(group.mapCoords.size()), -1)) {}

    // Fills the face's edge flags and its mapping triples from the corners' mapping slots.
    void addCorners(std::int32_t const (&slots)[3], Io::Triangle& face) {
        for (int corner = 0; corner < 3; ++corner) {
            // Read as unsigned so that the flag test and the mask work on plain bits, whatever the
            // sign of the stored value.
            std::uint32_t const slot = std::uint32_t(slots[corner]);
            face.edgeVisible[corner] = (slot & Detail::EDGE_FLAG_BIT) != 0;
            for (std::size_t channel = 0; channel < mUsed.size(); ++channel) {
                // A corner without an entry, or with one outside the coordinates, keeps no index.
                std::size_t const position = (slot & MAP_SLOT_MASK) + channel;
                if (position >= std::size_t(mGroup.mapCoordIndices.size())) {
                    continue;
                }
                std::int32_t const coordinate = mGroup.mapCoordIndices[int(position)];
                if (coordinate < 0 || coordinate >= mGroup.mapCoords.size()) {
                    continue;
                }
                // A reference, so the number given on first use is stored in the table for later
                // corners. Coordinates 7, 3, 7 in one channel get the numbers 0, 1, 0, and the
                // channel's list becomes 7, 3.
                std::int32_t& number = mNumbers[channel][std::size_t(coordinate)];
                if (number < 0) {
                    number = std::int32_t(mUsed[channel].size());
                    mUsed[channel].push_back(coordinate);
                }
                // The face must already hold one triple per channel; getAnimationSnapshot pushes
                // them before it calls this.
                face.mapCoordIndices[int(channel)][corner] = std::uint32_t(number);
            }
        }
    }

    // Hands each channel its coordinates in the order of their new numbers, so entry i is the one
    // the faces call i. Must run after the last addCorners, since the channel's size is fixed
    // here.
    void deliver(Io::Abstract::MeshSnapshot& snapshot) const {
        for (std::size_t channel = 0; channel < mUsed.size(); ++channel) {
            std::vector<std::int32_t> const& used = mUsed[channel];
            Io::MeshVariable const target = snapshot.specifyMapCoords(int(channel), int(used.size()));
            for (std::size_t i = 0; i < used.size(); ++i) {
                Pos const& source = mGroup.mapCoords[used[i]];
                Pos& copy = target[int(i)];
                copy.x = source.x;
                copy.y = source.y;
                copy.z = source.z;
            }
        }
    }

private:
    GeometryGroup const& mGroup;
    std::vector<std::vector<std::int32_t>> mUsed;
    std::vector<std::vector<std::int32_t>> mNumbers;
};

// Copies x, y and z only. The target must have been specified with at least as many entries as the
// source.
template <typename T>
void copyInto(Stack<T> const& source, Io::MeshVariable const target) {
    for (int i = 0; i < source.size(); ++i) {
        Pos& copy = target[i];
        copy.x = source[i].x;
        copy.y = source[i].y;
        copy.z = source[i].z;
    }
}

// A face's vertex or normal indices: one motion sample as the inline triple, several as samples.
template <typename Source>
void copyIndices(Source const& source, Io::MeshIndexTriple& target) {
    // Without samples the inline value of the source is taken; a single sample becomes the inline
    // value of the target, so such a face is stored like an unanimated one.
    if (source.sampleCount() == 0) {
        target.staticValue() = source.staticValue();
    } else if (source.sampleCount() == 1) {
        target.staticValue() = source.sample(0);
    } else {
        target.samples().resize(source.sampleCount(), false);
        for (int k = 0; k < source.sampleCount(); ++k) {
            target.sample(k) = source.sample(k);
        }
    }
}

} // namespace

bool GeometryGroupMesh::getAnimationSnapshot(int, Io::Abstract::MeshSnapshot& snapshot) const {
    copyInto(mGroup.vertices, snapshot.specifyVertices(mGroup.vertices.size()));
    copyInto(mGroup.normals, snapshot.specifyNormals(mGroup.normals.size()));
    int const channels = mapChannelsOf(mGroup);
    ChannelCompaction compaction(mGroup, channels);
    for (Abstract::Primitive const* const primitive : mGroup.primitives) {
        std::type_info const& kind = typeid(*primitive);
        // These have no triangles; addObjects describes them in the scene file instead.
        if (kind == typeid(Sphere) || kind == typeid(VolumeFractal)) {
            continue;
        }
        Io::Triangle face;
        face.materialId = std::uint16_t(std::uint32_t(primitive->getMaterialId()) & MATERIAL_ID_MASK);
        face.vertexIndices.staticValue() = IndexTriplet(-1, -1, -1);
        face.normalIndices.staticValue() = IndexTriplet(-1, -1, -1);
        // One triple per channel, filled with the "no index" mark. Corners that addCorners skips
        // keep it, and every face has the same number of channels.
        for (int channel = 0; channel < channels; ++channel) {
            face.mapCoordIndices.push(
                Io::MapIndexTriple(Io::Triangle::NO_MAP_INDEX, Io::Triangle::NO_MAP_INDEX, Io::Triangle::NO_MAP_INDEX));
        }
        if (kind == typeid(Triangle)) {
            Triangle const& triangle = static_cast<Triangle const&>(*primitive);
            face.vertexIndices.staticValue() = triangle.vertexIndex;
            face.normalIndices.staticValue() = triangle.normalIndex;
            compaction.addCorners(triangle.mapCoordBase, face);
        } else if (kind == typeid(AnimatedTriangle)) {
            AnimatedTriangle const& triangle = static_cast<AnimatedTriangle const&>(*primitive);
            copyIndices(triangle.vertexIndices, face.vertexIndices);
            copyIndices(triangle.normalIndices, face.normalIndices);
            compaction.addCorners(triangle.mapCoordBase, face);
        } else {
            // Refused rather than skipped, since the file would otherwise silently lack part of
            // the group.
            throw Exception(String("Scene export: a geometry file cannot hold the primitive class ") +
                            primitiveClassName(kind));
        }
        snapshot.specifyTriangle(face);
    }
    // Only now are all used coordinates known and numbered.
    compaction.deliver(snapshot);
    return true;
}

// Covers every vertex of the group, whether a face uses it or not, in all four components. A group
// without vertices returns the empty box as it is. A NaN component changes no bound, because
// std::min and std::max keep their first argument when the comparison is false.
BoundingBox<Pos> GeometryGroupMesh::getAnimationSnapshotBBox(int) const {
    BoundingBox<Pos> box = Io::emptyMeshBox();
    for (Pos const& vertex : mGroup.vertices) {
        box.minimum.x = std::min(box.minimum.x, vertex.x);
        box.minimum.y = std::min(box.minimum.y, vertex.y);
        box.minimum.z = std::min(box.minimum.z, vertex.z);
        box.minimum.w = std::min(box.minimum.w, vertex.w);
        box.maximum.x = std::max(box.maximum.x, vertex.x);
        box.maximum.y = std::max(box.maximum.y, vertex.y);
        box.maximum.z = std::max(box.maximum.z, vertex.z);
        box.maximum.w = std::max(box.maximum.w, vertex.w);
    }
    return box;
}

} // namespace Tessra
