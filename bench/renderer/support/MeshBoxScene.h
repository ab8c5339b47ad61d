#pragma once

#include "bench/renderer/support/RoomScene.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

// The second scene of the render benchmarks: the room's box as six single quads with a finely
// subdivided sphere in front of the camera, lit by the room's light. The sphere is an icosahedron
// whose triangles are split into four SPHERE_LEVELS times, every new corner pushed onto the sphere.
namespace Tessra::Bench {

// 20 x 4^7 = 327,680 triangles.
constexpr int SPHERE_LEVELS = 7;
constexpr float SPHERE_RADIUS = 0.5f;
inline Pos const SPHERE_CENTRE(0.f, 0.f, -0.4f);

// Triangles over a vertex array, corners counted from the array's start.
struct TriangleMesh {
    std::vector<Pos> vertices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

// The subdivided sphere, corners in counter-clockwise order seen from outside.
inline TriangleMesh subdividedSphere() {
    float const t = (1.f + std::sqrt(5.f)) * 0.5f;
    std::vector<Dir> unit = {Dir(-1.f, t, 0.f), Dir(1.f, t, 0.f),   Dir(-1.f, -t, 0.f), Dir(1.f, -t, 0.f),
                             Dir(0.f, -1.f, t), Dir(0.f, 1.f, t),   Dir(0.f, -1.f, -t), Dir(0.f, 1.f, -t),
                             Dir(t, 0.f, -1.f), Dir(t, 0.f, 1.f),   Dir(-t, 0.f, -1.f), Dir(-t, 0.f, 1.f)};
    for (Dir& d : unit) {
        d = normalize(d);
    }
    std::vector<std::array<std::uint32_t, 3>> faces = {
        {0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
        {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
        {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    for (int level = 0; level < SPHERE_LEVELS; ++level) {
        std::unordered_map<std::uint64_t, std::uint32_t> middles;
        auto const middle = [&](std::uint32_t a, std::uint32_t b) {
            std::uint64_t const key = a < b ? (std::uint64_t(a) << 32 | b) : (std::uint64_t(b) << 32 | a);
            auto const [it, added] = middles.try_emplace(key, std::uint32_t(unit.size()));
            if (added) {
                unit.push_back(normalize(unit[a] + unit[b]));
            }
            return it->second;
        };
        std::vector<std::array<std::uint32_t, 3>> finer;
        finer.reserve(faces.size() * 4);
        for (auto const& [a, b, c] : faces) {
            std::uint32_t const ab = middle(a, b);
            std::uint32_t const bc = middle(b, c);
            std::uint32_t const ca = middle(c, a);
            finer.push_back({a, ab, ca});
            finer.push_back({b, bc, ab});
            finer.push_back({c, ca, bc});
            finer.push_back({ab, bc, ca});
        }
        faces = std::move(finer);
    }
    TriangleMesh mesh;
    mesh.vertices.reserve(unit.size());
    for (Dir const& d : unit) {
        mesh.vertices.push_back(SPHERE_CENTRE + d * SPHERE_RADIUS);
    }
    mesh.triangles = std::move(faces);
    return mesh;
}

// The wall tessellated as in tessellate(), as a mesh of its own.
inline TriangleMesh wallMesh(Wall const& wall, int const divisions) {
    TriangleMesh mesh;
    tessellate(
        wall, divisions, [&](Pos const& p) { mesh.vertices.push_back(p); },
        [&](std::int32_t const a, std::int32_t const b, std::int32_t const c) {
            mesh.triangles.push_back({std::uint32_t(a), std::uint32_t(b), std::uint32_t(c)});
        });
    return mesh;
}

// Appends the mesh's vertices and triangles to `target`.
inline void append(TriangleMesh& target, TriangleMesh const& mesh) {
    auto const base = std::uint32_t(target.vertices.size());
    target.vertices.insert(target.vertices.end(), mesh.vertices.begin(), mesh.vertices.end());
    for (auto const& [a, b, c] : mesh.triangles) {
        target.triangles.push_back({base + a, base + b, base + c});
    }
}

} // namespace Tessra::Bench
