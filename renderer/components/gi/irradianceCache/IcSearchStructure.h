#pragma once

#include "base/common/Stack.h"
#include "renderer/components/gi/irradianceCache/IcRecord.h"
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

// What the irradiance cache asks of a search structure. A structure indexes the spheres of the
// records by record index (a record's position in the cache's store) and, for a point, yields the
// indices of the records whose spheres may hold it, every record whose sphere holds it among them,
// each at most once. It does not own the records.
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
