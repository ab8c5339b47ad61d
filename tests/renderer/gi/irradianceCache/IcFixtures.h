#pragma once

#include "renderer/gi/irradianceCache/IcConfig.h"
#include "renderer/gi/irradianceCache/IcSearchStructure.h"
#include "renderer/gi/irradianceCache/IrradianceCache.h"
#include "renderer/stats/Stats.h"
#include "tests/support/TestSolverParts.h"

#include <cstdint>
#include <random>
#include <vector>

namespace Tessra::Testing {

// The search structure that yields exactly the records whose sphere holds the point (strictly
// inside), in record order: the reference the real structures are held against.
class BruteForceSpheres {
public:
    void init(IcConfig const&) {}

    void build(Stack<IcRecord, HeapAllocator, int> const& records, BoundingBox<Pos> const&, float const scale) {
        mSpheres.clear();
        for (int i = 0; i < records.size(); ++i) {
            mSpheres.push_back(IcBallRecord{records[i].position, records[i].radius * scale});
        }
    }

    void addRecord(Pos const& position, Dir const&, float const radius) {
        mSpheres.push_back(IcBallRecord{position, radius});
    }

    template <typename Visit>
    void forEachCandidate(Pos const& point, Visit&& visit) const {
        for (std::size_t i = 0; i < mSpheres.size(); ++i) {
            if (holds(mSpheres[i], point)) {
                visit(std::int32_t(i));
            }
        }
    }

    void dealloc() { mSpheres.clear(); }
    void makeStats() const {}
    std::uint64_t memoryConsumption() const { return mSpheres.capacity() * sizeof(IcBallRecord); }

    static bool holds(IcBallRecord const& sphere, Pos const& point) {
        Dir const d = point - sphere.centre;
        return dot(d, d) < sphere.radius * sphere.radius;
    }

private:
    std::vector<IcBallRecord> mSpheres;
};

static_assert(IcStructure<BruteForceSpheres>);

// A record at the point facing along the normal with a grey irradiance, radius 1 within [0.01, 10]
// and no gradients.
inline IcRecord recordAt(Pos const& position, Dir const& normal = Dir(0.f, 0.f, 1.f), float const irradiance = 1.f,
                         float const radius = 1.f) {
    IcRecord record;
    record.position = position;
    record.normal = normal;
    record.irradiance = WideRGB(irradiance);
    record.radius = radius;
    record.hitDistance = radius;
    record.minRadius = 0.01f;
    record.maxRadius = 10.f;
    return record;
}

// How the records of a random set lie in the cube from -1 to 1.
enum class Layout {
    // Centres uniform in the cube.
    Uniform,
    // Centres in a few tight clusters.
    Clustered,
    // Many records at a handful of identical positions.
    Coincident,
};

// `count` records of the layout with radii from 0.005 to 0.3 (a few up to 2), seeded.
inline Stack<IcRecord, HeapAllocator, int> randomRecords(int const count, Layout const layout, unsigned const seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    std::uniform_real_distribution<float> radius(0.005f, 0.3f);
    std::vector<Pos> anchors;
    for (int i = 0; i < 8; ++i) {
        anchors.emplace_back(unit(random), unit(random), unit(random));
    }
    Stack<IcRecord, HeapAllocator, int> records;
    for (int i = 0; i < count; ++i) {
        Pos position(unit(random), unit(random), unit(random));
        Pos const& anchor = anchors[std::size_t(i) % anchors.size()];
        if (layout == Layout::Clustered) {
            position =
                Pos(anchor.x + 0.02f * unit(random), anchor.y + 0.02f * unit(random), anchor.z + 0.02f * unit(random));
        } else if (layout == Layout::Coincident) {
            position = anchor;
        }
        float const r = i % 97 == 0 ? 2.f * (unit(random) + 1.f) * 0.5f + 0.01f : radius(random);
        records.push(recordAt(position, Dir(0.f, 0.f, 1.f), 1.f, r));
    }
    return records;
}

} // namespace Tessra::Testing
