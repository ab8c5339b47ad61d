/*
 * Builds the scene's meshes from formulas, each function returning a finished GeneratedMesh. The
 * floor and the lamp panel are flat grids or quads, while the knot, the vase and the pebble are
 * rings of vertices joined by stitchRows, with fans closing the poles of the last two. Rows must
 * be added in an order that makes the shared stitching face outwards, so the direction of the
 * loops matters as much as the positions. Shading normals are computed separately and have to
 * agree with the winding.
 */
#include "standalone/tools/sceneGenerator/Shapes.h"
#include "base/math/MathConstants.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace Tessra::SceneGenerator {

namespace {

using Math::PI;
using Math::TWO_PI;

// A zero vector yields +Z instead of a division by zero.
Dir normalized(Dir const& value) {
    float const length = std::sqrt(dot(value, value));
    return length > 0.f ? Dir(value.x / length, value.y / length, value.z / length) : Dir(0.f, 0.f, 1.f);
}

// Swapping the arguments flips the sign, so their order at each call decides whether a normal
// points outwards.
Dir crossed(Dir const& a, Dir const& b) {
    return Dir(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Quads between consecutive rows of a grid whose rows hold `columns` vertices each, closed around
// (the last column joins the first). first[r] is the index of row r's first vertex.
void stitchRows(GeneratedMesh& mesh, std::vector<std::int32_t> const& first, int const columns) {
    // Writing row + 1 < size avoids the unsigned wrap that size - 1 would give for an empty list.
    for (std::size_t row = 0; row + 1 < first.size(); ++row) {
        for (int column = 0; column < columns; ++column) {
            int const next = (column + 1) % columns;
            std::int32_t const a = first[row] + column;
            std::int32_t const b = first[row] + next;
            std::int32_t const c = first[row + 1] + column;
            std::int32_t const d = first[row + 1] + next;
            // With columns running counter-clockwise about +Z and rows going up, a, b, d is
            // counter-clockwise seen from outside. Reversing either direction alone turns the
            // surface inside out.
            mesh.addFace(a, b, d);
            mesh.addFace(a, d, c);
        }
    }
}

// A surface of revolution about +Z through the profile points (radius, height), from the bottom
// pole (radius 0) to the top pole (radius 0). Poles are fans, the rows between them quads.
GeneratedMesh makeLathe(String const& name, std::vector<float> const& radius, std::vector<float> const& height,
                        int const sides) {
    GeneratedMesh mesh(name);
    // radius and height must be equally long and hold at least three points: two poles and one
    // ring, since the fans below read first.front() and first.back().
    int const rows = int(radius.size());
    // Takes the slope between the two neighbouring profile points. On a straight wall dr is 0 and
    // dz positive, which gives (1, 0, 0), pointing away from the axis.
    auto const profileNormal = [&](int const row) {
        int const below = row > 0 ? row - 1 : row;
        int const above = row + 1 < rows ? row + 1 : row;
        float const dr = radius[std::size_t(above)] - radius[std::size_t(below)];
        float const dz = height[std::size_t(above)] - height[std::size_t(below)];
        // The outward normal of the profile: the tangent (dr, dz) turned clockwise.
        return normalized(Dir(dz, 0.f, -dr));
    };
    std::int32_t const bottom = mesh.addVertex(Pos(0.f, 0.f, height.front()), Dir(0.f, 0.f, -1.f), Pos(0.5f, 0.f, 0.f));
    std::vector<std::int32_t> first;
    // Leaves out the first and last points, which are the poles and get one vertex each.
    for (int row = 1; row + 1 < rows; ++row) {
        Dir const profile = profileNormal(row);
        float const v = float(row) / float(rows - 1);
        first.push_back(mesh.vertexCount());
        for (int side = 0; side < sides; ++side) {
            float const angle = TWO_PI * float(side) / float(sides);
            float const c = std::cos(angle);
            float const s = std::sin(angle);
            float const r = radius[std::size_t(row)];
            mesh.addVertex(Pos(r * c, r * s, height[std::size_t(row)]),
                           normalized(Dir(profile.x * c, profile.x * s, profile.z)), Pos(float(side) / float(sides), v, 0.f));
        }
    }
    std::int32_t const top = mesh.addVertex(Pos(0.f, 0.f, height.back()), Dir(0.f, 0.f, 1.f), Pos(0.5f, 1.f, 0.f));
    for (int side = 0; side < sides; ++side) {
        int const next = (side + 1) % sides;
        // The fans wind in opposite directions so that the bottom one faces down and the top one
        // up.
        mesh.addFace(bottom, first.front() + next, first.front() + side);
        mesh.addFace(top, first.back() + side, first.back() + next);
    }
    stitchRows(mesh, first, sides);
    return mesh;
}

// A smooth value in [-1, 1] of the direction: a sum of a few fixed waves.
float bumps(Dir const& d) {
    // The amplitudes 0.5, 0.3 and 0.2 add up to 1, which bounds the result.
    return 0.5f * std::sin(5.f * d.x + 2.f * d.y) * std::cos(4.f * d.z - 1.f) +
           0.3f * std::sin(9.f * d.y - 3.f * d.z + 0.5f) + 0.2f * std::cos(13.f * d.x + 7.f * d.z);
}

} // namespace

GeneratedMesh makeFloor(int const cells, float const size) {
    GeneratedMesh mesh(String("Floor"));
    // The bounds are inclusive because a side of n cells needs n + 1 vertices; cells must be at
    // least 1, as it divides below.
    for (int y = 0; y <= cells; ++y) {
        for (int x = 0; x <= cells; ++x) {
            float const u = float(x) / float(cells);
            float const v = float(y) / float(cells);
            mesh.addVertex(Pos((u - 0.5f) * size, (v - 0.5f) * size, 0.f), Dir(0.f, 0.f, 1.f), Pos(u, v, 0.f));
        }
    }
    int const row = cells + 1;
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            std::int32_t const a = y * row + x;
            // Both triangles are counter-clockwise from above, matching the +Z normal. With one
            // cell, row is 2 and the faces are (0, 1, 3) and (0, 3, 2).
            mesh.addFace(a, a + 1, a + row + 1);
            mesh.addFace(a, a + row + 1, a + row);
        }
    }
    return mesh;
}

GeneratedMesh makeTorusKnot(int const segments, int const sides, float const tube) {
    constexpr float MAJOR = 1.f;
    constexpr float MINOR = 0.45f;
    // The centre line goes twice around the Z axis while it swings three times in radius and
    // height. Adding MINOR + tube lifts its lowest point to z = tube, so the tube's surface does
    // not go below z = 0.
    auto const curve = [tube](float const t) {
        float const r = MAJOR + MINOR * std::cos(3.f * t);
        return Dir(r * std::cos(2.f * t), r * std::sin(2.f * t), MINOR * std::sin(3.f * t) + MINOR + tube);
    };
    GeneratedMesh mesh(String("Knot"));
    std::vector<std::int32_t> first;
    for (int segment = 0; segment < segments; ++segment) {
        float const t = TWO_PI * float(segment) / float(segments);
        Dir const centre = curve(t);
        // The tangent is a central difference along the curve.
        Dir const tangent = normalized(curve(t + 1e-3f) - curve(t - 1e-3f));
        // A frame that turns with the curve: the side axis is kept off the tangent by the radial
        // direction of the knot, which is never parallel to it.
        Dir const radial = normalized(Dir(centre.x, centre.y, 0.f));
        Dir const side = normalized(crossed(tangent, radial));
        // side and tangent are perpendicular unit vectors, so up needs no normalizing. This order
        // of the product also makes the stitched faces point out of the tube.
        Dir const up = crossed(side, tangent);
        first.push_back(mesh.vertexCount());
        for (int around = 0; around < sides; ++around) {
            float const angle = TWO_PI * float(around) / float(sides);
            Dir const normal = std::cos(angle) * up + std::sin(angle) * side;
            Dir const position = centre + tube * normal;
            mesh.addVertex(Pos(position.x, position.y, position.z), normal,
                           Pos(float(segment) / float(segments), float(around) / float(sides), 0.f));
        }
    }
    // Repeating the first row's index closes the knot lengthwise without duplicating its vertices.
    first.push_back(first.front());
    stitchRows(mesh, first, sides);
    return mesh;
}

GeneratedMesh makeVase(int const sides, int const rings) {
    std::vector<float> radius;
    std::vector<float> height;
    for (int row = 0; row < rings; ++row) {
        float const t = float(row) / float(rings - 1);
        // Closed at both ends: a foot, a round belly, a narrow neck and a flared lip.
        float const body = 0.28f + 0.32f * std::sin(PI * std::pow(t, 0.8f)) * (1.f - 0.55f * t) + 0.12f * t * t * t;
        float const closing = std::sin(PI * t);
        // The small exponent leaves the body nearly unchanged (0.5 becomes about 0.95) and pulls
        // it in sharply near the ends. The ends are set to 0 explicitly, because the float sine of
        // PI is not exactly 0 and this power would raise the tiny remainder to roughly 0.27.
        radius.push_back(row == 0 || row == rings - 1 ? 0.f : body * std::pow(std::fabs(closing), 0.08f));
        height.push_back(2.2f * t);
    }
    return makeLathe(String("Vase"), radius, height, sides);
}

GeneratedMesh makePebble(int const sides, int const rings) {
    GeneratedMesh mesh(String("Pebble"));
    constexpr float RADIUS = 0.25f;
    constexpr float FLATTEN = 0.6f;
    // The bumps vary the radius by up to 8 percent. The lift of RADIUS * FLATTEN, 0.15, puts the
    // underside within about 0.012 of z = 0.
    auto const surface = [](float const theta, float const phi) {
        Dir const d(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
        float const r = RADIUS * (1.f + 0.08f * bumps(d));
        return Dir(r * d.x, r * d.y, r * FLATTEN * d.z + RADIUS * FLATTEN);
    };
    Dir const foot = surface(PI, 0.f);
    std::int32_t const bottom = mesh.addVertex(Pos(foot.x, foot.y, foot.z), Dir(0.f, 0.f, -1.f), Pos(0.5f, 0.f, 0.f));
    std::vector<std::int32_t> first;
    // theta is measured from the top, so counting down yields rows from bottom to top, as the
    // stitching needs. With 5 rings the rows lie at 135, 90 and 45 degrees.
    for (int row = rings - 2; row >= 1; --row) {
        float const theta = PI * float(row) / float(rings - 1);
        first.push_back(mesh.vertexCount());
        for (int side = 0; side < sides; ++side) {
            float const phi = TWO_PI * float(side) / float(sides);
            constexpr float STEP = 1e-3f;
            Dir const p = surface(theta, phi);
            // Differences of the finished surface take the bumps and the flattening into account.
            // theta grows downwards and phi counter-clockwise, so the product alongTheta x
            // alongPhi points outwards.
            Dir const alongTheta = surface(theta + STEP, phi) - surface(theta - STEP, phi);
            Dir const alongPhi = surface(theta, phi + STEP) - surface(theta, phi - STEP);
            mesh.addVertex(Pos(p.x, p.y, p.z), normalized(crossed(alongTheta, alongPhi)),
                           Pos(float(side) / float(sides), 1.f - theta / PI, 0.f));
        }
    }
    Dir const peak = surface(0.f, 0.f);
    std::int32_t const top = mesh.addVertex(Pos(peak.x, peak.y, peak.z), Dir(0.f, 0.f, 1.f), Pos(0.5f, 1.f, 0.f));
    for (int side = 0; side < sides; ++side) {
        int const next = (side + 1) % sides;
        mesh.addFace(bottom, first.front() + next, first.front() + side);
        mesh.addFace(top, first.back() + side, first.back() + next);
    }
    stitchRows(mesh, first, sides);
    return mesh;
}

// A single quad centred on the origin, with its length along Y; its corners a to d run
// counter-clockwise seen from above.
GeneratedMesh makePanel(float const width, float const length) {
    GeneratedMesh mesh(String("LampPanel"));
    float const x = 0.5f * width;
    float const y = 0.5f * length;
    Dir const down(0.f, 0.f, -1.f);
    std::int32_t const a = mesh.addVertex(Pos(-x, -y, 0.f), down, Pos(0.f, 0.f, 0.f));
    std::int32_t const b = mesh.addVertex(Pos(x, -y, 0.f), down, Pos(1.f, 0.f, 0.f));
    std::int32_t const c = mesh.addVertex(Pos(x, y, 0.f), down, Pos(1.f, 1.f, 0.f));
    std::int32_t const d = mesh.addVertex(Pos(-x, y, 0.f), down, Pos(0.f, 1.f, 0.f));
    // Wound clockwise seen from above, so the geometric normal points down like the shading normal.
    mesh.addFace(a, c, b);
    mesh.addFace(a, d, c);
    return mesh;
}

} // namespace Tessra::SceneGenerator
