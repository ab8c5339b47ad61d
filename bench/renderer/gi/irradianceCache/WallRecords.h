#pragma once

#include "renderer/gi/irradianceCache/IcRecord.h"
#include "tests/renderer/gi/irradianceCache/IcFixtures.h"

#include <cmath>
#include <random>
#include <vector>

namespace Tessra::Bench {

// The room from -1 to 1 whose walls the records lie on.
inline BoundingBox<Pos> const WALL_ROOM{Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 1.f)};

// A point on the walls of the room from -1 to 1 with its inward normal.
struct WallPoint {
    Pos position;
    Dir normal;
};

// `count` points spread uniformly over the six walls in turn, seeded.
inline std::vector<WallPoint> wallPoints(int const count, unsigned const seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    std::vector<WallPoint> points(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < points.size(); ++i) {
        int const wall = int(i % 6);
        int const axis = wall / 2;
        float const side = wall % 2 == 0 ? -1.f : 1.f;
        float c[3] = {unit(random), unit(random), unit(random)};
        c[axis] = side;
        float n[3] = {0.f, 0.f, 0.f};
        n[axis] = -side;
        points[i] = WallPoint{Pos(c[0], c[1], c[2]), Dir(n[0], n[1], n[2])};
    }
    return points;
}

// `count` records spread over the walls, their radii around the spacing of that many records
// (the walls' 24 square units shared among them), as a precomputation leaves them.
inline Stack<IcRecord, HeapAllocator, int> wallRecords(int const count) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> spread(0.5f, 2.f);
    float const spacing = std::sqrt(24.f / float(count));
    Stack<IcRecord, HeapAllocator, int> records;
    for (WallPoint const& point : wallPoints(count, 1)) {
        records.push(Testing::recordAt(point.position, point.normal, 1.f, 1.5f * spacing * spread(random)));
    }
    return records;
}

} // namespace Tessra::Bench
