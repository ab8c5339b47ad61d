#pragma once

#include "base/common/Stack.h"
#include "renderer/gi/irradianceCache/IcRecord.h"
#include "renderer/structs/BoundingBox.h"

#include <concepts>
#include <cstdint>

namespace Tessra {

struct IcConfig;

// A record's sphere of influence in a search structure: the record's position and its radius times
// the cache's radius scale.
struct IcBallRecord {
    Pos centre;
    float radius = 0.f;
};

// The coordinate of the point on the axis: 0 x, 1 y, 2 z.
inline float icCoordinate(Pos const& point, int const axis) noexcept {
    return axis == 0 ? point.x : (axis == 1 ? point.y : point.z);
}

// The longest side of the box: x when its extent exceeds both others, else y when y's exceeds
// z's, else z.
inline int icLongestAxis(BoundingBox<Pos> const& box) noexcept {
    Dir const extent = box.maximum - box.minimum;
    if (extent.x > extent.y && extent.x > extent.z) {
        return 0;
    }
    return extent.y > extent.z ? 1 : 2;
}

// Whether the sphere nearly covers the box: the box's corner farthest from the sphere's centre
// (per axis the box's maximum where the box's centre lies above the sphere's, else its minimum)
// lies within the radius times sqrt 2.
inline bool icNearlyCovers(IcBallRecord const& sphere, BoundingBox<Pos> const& box) noexcept {
    Pos const& c = sphere.centre;
    Pos const far((box.minimum.x + box.maximum.x) * 0.5f > c.x ? box.maximum.x : box.minimum.x,
                  (box.minimum.y + box.maximum.y) * 0.5f > c.y ? box.maximum.y : box.minimum.y,
                  (box.minimum.z + box.maximum.z) * 0.5f > c.z ? box.maximum.z : box.minimum.z);
    Dir const d = far - c;
    return dot(d, d) <= 2.f * sphere.radius * sphere.radius;
}

// What the irradiance cache asks of a search structure. A structure indexes the spheres of the
// records by record index (a record's position in the cache's store) and, for a point, yields the
// indices of the records whose spheres may hold it, every record whose sphere holds it among them
// (IcMultirefKdTree: but for the outermost 0.1% of a radius), each at most once. It does not own
// the records.
//
//   init(config)                    sets the structure's own parameters; called once, first.
//   build(records, sceneBox, scale) discards everything and indexes all records, each with the
//                                   sphere (position, radius x scale); sceneBox bounds the scene.
//   addRecord(position, normal, r)  indexes one more record, the next index, with sphere radius r.
//   forEachCandidate(point, visit)  calls visit(int index) for the candidates of the point; it
//                                   allocates nothing.
//   dealloc()                       frees everything the structure holds.
//   makeStats()                     reports the structure's statistics (may do nothing).
//   memoryConsumption()             the bytes the structure holds.
//
// The structure has no lock of its own: the cache runs queries under its shared lock and
// addRecord under its exclusive lock; builds run while no query does.
template <typename S>
concept IcStructure = requires(S& structure, S const& constStructure, IcConfig const& config,
                               Stack<IcRecord, HeapAllocator, int> const& records, BoundingBox<Pos> const& box,
                               Pos const& point, Dir const& normal, float const radius, void (*visit)(int)) {
    structure.init(config);
    structure.build(records, box, radius);
    structure.addRecord(point, normal, radius);
    constStructure.forEachCandidate(point, visit);
    structure.dealloc();
    constStructure.makeStats();
    { constStructure.memoryConsumption() } -> std::convertible_to<std::uint64_t>;
};

} // namespace Tessra
