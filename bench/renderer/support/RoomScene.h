#pragma once

#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"

#include <array>
#include <cstdint>

// The closed room of the render benchmarks: a box from -1 to 1 whose six walls, facing inwards, are
// tessellated finely enough to make about a million triangles, a square area light just under its
// ceiling, and a pinhole camera inside looking down -z.
namespace Tessra::Bench {

// Quads per wall edge: 6 walls x 2 x 290^2 is about one million triangles.
constexpr int WALL_DIVISIONS = 290;

// A parallelogram from `corner` along the two edges, facing edgeA x edgeB.
struct Wall {
    Pos corner;
    Dir edgeA;
    Dir edgeB;
};

inline std::array<Wall, 6> const ROOM_WALLS = {{
    {Pos(-1.f, -1.f, -1.f), Dir(2.f, 0.f, 0.f), Dir(0.f, 2.f, 0.f)},
    {Pos(-1.f, -1.f, 1.f), Dir(0.f, 2.f, 0.f), Dir(2.f, 0.f, 0.f)},
    {Pos(-1.f, -1.f, -1.f), Dir(0.f, 2.f, 0.f), Dir(0.f, 0.f, 2.f)},
    {Pos(1.f, -1.f, -1.f), Dir(0.f, 0.f, 2.f), Dir(0.f, 2.f, 0.f)},
    {Pos(-1.f, -1.f, -1.f), Dir(0.f, 0.f, 2.f), Dir(2.f, 0.f, 0.f)},
    {Pos(-1.f, 1.f, -1.f), Dir(2.f, 0.f, 0.f), Dir(0.f, 0.f, 2.f)},
}};

// The area light, one quad facing down.
inline Wall const LIGHT = {Pos(-0.25f, -0.25f, 0.98f), Dir(0.f, 0.5f, 0.f), Dir(0.5f, 0.f, 0.f)};

// The camera's eye; a pixel position (x, y) of a width x height image looks along
// ((x - width / 2) * 2 / width, (y - height / 2) * 2 / width, -1), a 90 degree field of view.
inline Pos const EYE(0.f, 0.f, 0.9f);

inline Dir cameraDirection(float const x, float const y, int const width, int const height) noexcept {
    float const scale = 2.f / float(width);
    return normalize(Dir((x - 0.5f * float(width)) * scale, (y - 0.5f * float(height)) * scale, -1.f));
}

// Tessellates the wall into divisions^2 quads of two triangles each: `vertex(Pos)` is called for
// the (divisions + 1)^2 grid points row by row, then `triangle(a, b, c)` for every triangle with
// indices counted from the wall's first vertex.
template <typename VertexSink, typename TriangleSink>
void tessellate(Wall const& wall, int const divisions, VertexSink&& vertex, TriangleSink&& triangle) {
    for (int j = 0; j <= divisions; ++j) {
        for (int i = 0; i <= divisions; ++i) {
            float const u = float(i) / float(divisions);
            float const v = float(j) / float(divisions);
            vertex(wall.corner + wall.edgeA * u + wall.edgeB * v);
        }
    }
    std::int32_t const row = divisions + 1;
    for (std::int32_t j = 0; j < divisions; ++j) {
        for (std::int32_t i = 0; i < divisions; ++i) {
            std::int32_t const a = j * row + i;
            triangle(a, a + 1, a + row + 1);
            triangle(a, a + row + 1, a + row);
        }
    }
}

} // namespace Tessra::Bench
