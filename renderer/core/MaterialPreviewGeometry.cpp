#include "renderer/core/MaterialPreviewGeometry.h"

#include <cmath>

namespace Tessra {

namespace {

// The backdrop spans x from -2000 to 2000; the floor's front edge lies at y = -2000.
constexpr float EDGE_X = 2000.f;
constexpr float FLOOR_FRONT_Y = -2000.f;
// The curve from the floor into the back wall: a quadratic from (CURVE_START_Y, 0) through
// (WALL_Y, 0) to (WALL_Y, CURVE_HEIGHT), sampled at t = k / CURVE_STEPS.
constexpr float CURVE_START_Y = 1000.f;
constexpr float WALL_Y = 2000.f;
constexpr float CURVE_HEIGHT = 1000.f;
constexpr int CURVE_STEPS = 16;
constexpr float WALL_TOP_Z = 2121.35f;
// Profile point 9 (t = 0.5) splits the floor projection of the map coordinates from the wall's.
constexpr int CURVE_MIDDLE_POINT = 9;

// The key light: a square 2 x KEY_LIGHT_HALF_SIZE wide facing down towards the set along (0.5, 0.5, -0.707).
constexpr float KEY_LIGHT_HALF_SIZE = 750.f;
// The fill light: the square of FILL_LIGHT_SIZE in the plane x = FILL_LIGHT_X, facing -x.
constexpr float FILL_LIGHT_X = 1500.f;
constexpr float FILL_LIGHT_SIZE = 1000.f;

// Map coordinates: 500 table units per unit of u, v or w; the offsets put the checker's cells.
constexpr float MAP_UNITS = 500.f;
constexpr float MAP_OFFSET_XY = 0.5f;
constexpr float MAP_OFFSET_Z = -1.62135f;

// Positions in TVERTICES.
constexpr int FLOOR_LEFT_FIRST = 0;
constexpr int FLOOR_RIGHT_FIRST = CURVE_MIDDLE_POINT + 1;
constexpr int WALL_LEFT_FIRST = 2 * (CURVE_MIDDLE_POINT + 1);
constexpr int WALL_RIGHT_FIRST = WALL_LEFT_FIRST + PREVIEW_PROFILE_POINTS - CURVE_MIDDLE_POINT;
constexpr int LIGHT_MAP_FIRST = WALL_RIGHT_FIRST + PREVIEW_PROFILE_POINTS - CURVE_MIDDLE_POINT;
static_assert(LIGHT_MAP_FIRST + PREVIEW_LIGHT_CORNERS == PREVIEW_MAP_COORD_COUNT);
// The light corners' map coordinates, in the order (0, 0), (0, 1), (1, 0), (1, 1).
constexpr int MAP_00 = LIGHT_MAP_FIRST;
constexpr int MAP_01 = LIGHT_MAP_FIRST + 1;
constexpr int MAP_10 = LIGHT_MAP_FIRST + 2;
constexpr int MAP_11 = LIGHT_MAP_FIRST + 3;

constexpr int KEY_LIGHT_NORMAL = PREVIEW_PROFILE_POINTS;
constexpr int FILL_LIGHT_NORMAL = PREVIEW_PROFILE_POINTS + 1;

// The key light's horizontal and upward axes.
Dir keyLightAxisU() {
    return normalize(Dir(1.f, -1.f, 0.f));
}
Dir keyLightAxisV() {
    return Dir(0.5f, 0.5f, std::sqrt(2.f) / 2.f);
}

Pos keyLightCorner(float const alongU, float const alongV) {
    return KEY_LIGHT_CENTER + keyLightAxisU() * (alongU * KEY_LIGHT_HALF_SIZE) +
           keyLightAxisV() * (alongV * KEY_LIGHT_HALF_SIZE);
}

StaticArray<Pos, PREVIEW_VERTEX_COUNT> makeVertices() {
    StaticArray<Pos, PREVIEW_VERTEX_COUNT> vertices;
    for (int k = 0; k < PREVIEW_PROFILE_POINTS; ++k) {
        Pos const profile = previewProfilePoint(k);
        vertices[PREVIEW_LEFT_EDGE_FIRST + k] = Pos(-EDGE_X, profile.y, profile.z);
        vertices[PREVIEW_RIGHT_EDGE_FIRST + k] = Pos(EDGE_X, profile.y, profile.z);
    }
    // K0 to K3: (-u, -v), (-u, +v), (+u, -v), (+u, +v).
    vertices[PREVIEW_KEY_LIGHT_FIRST + 0] = keyLightCorner(-1.f, -1.f);
    vertices[PREVIEW_KEY_LIGHT_FIRST + 1] = keyLightCorner(-1.f, 1.f);
    vertices[PREVIEW_KEY_LIGHT_FIRST + 2] = keyLightCorner(1.f, -1.f);
    vertices[PREVIEW_KEY_LIGHT_FIRST + 3] = keyLightCorner(1.f, 1.f);
    vertices[PREVIEW_FILL_LIGHT_FIRST + 0] = Pos(FILL_LIGHT_X, 0.f, 0.f);
    vertices[PREVIEW_FILL_LIGHT_FIRST + 1] = Pos(FILL_LIGHT_X, FILL_LIGHT_SIZE, 0.f);
    vertices[PREVIEW_FILL_LIGHT_FIRST + 2] = Pos(FILL_LIGHT_X, 0.f, FILL_LIGHT_SIZE);
    vertices[PREVIEW_FILL_LIGHT_FIRST + 3] = Pos(FILL_LIGHT_X, FILL_LIGHT_SIZE, FILL_LIGHT_SIZE);
    return vertices;
}

// The unit normal of the profile segment from point k to point k + 1, towards -y and +z,
// in double precision.
void segmentNormal(int const k, double& y, double& z) {
    Pos const a = previewProfilePoint(k);
    Pos const b = previewProfilePoint(k + 1);
    double const dy = double(b.y) - double(a.y);
    double const dz = double(b.z) - double(a.z);
    double const length = std::sqrt(dy * dy + dz * dz);
    y = -dz / length;
    z = dy / length;
}

StaticArray<Dir, PREVIEW_NORMAL_COUNT> makeNormals() {
    StaticArray<Dir, PREVIEW_NORMAL_COUNT> normals;
    for (int k = 0; k < PREVIEW_PROFILE_POINTS; ++k) {
        // The sum of the normals of the one or two segments that meet at the point.
        double sumY = 0.0;
        double sumZ = 0.0;
        for (int const segment : {k - 1, k}) {
            if (segment >= 0 && segment + 1 < PREVIEW_PROFILE_POINTS) {
                double y = 0.0;
                double z = 0.0;
                segmentNormal(segment, y, z);
                sumY += y;
                sumZ += z;
            }
        }
        double const length = std::sqrt(sumY * sumY + sumZ * sumZ);
        normals[k] = Dir(0.f, float(sumY / length), float(sumZ / length));
    }
    normals[KEY_LIGHT_NORMAL] = cross(keyLightAxisV(), keyLightAxisU());
    normals[FILL_LIGHT_NORMAL] = Dir(-1.f, 0.f, 0.f);
    return normals;
}

Pos floorProjection(Pos const& p) {
    return Pos(p.x / MAP_UNITS + MAP_OFFSET_XY, p.y / MAP_UNITS + MAP_OFFSET_XY, p.z / MAP_UNITS + MAP_OFFSET_Z);
}

Pos wallProjection(Pos const& p) {
    return Pos(p.x / MAP_UNITS + MAP_OFFSET_XY, p.z / MAP_UNITS + MAP_OFFSET_Z, p.y / MAP_UNITS + MAP_OFFSET_XY);
}

StaticArray<Pos, PREVIEW_MAP_COORD_COUNT> makeMapCoords() {
    StaticArray<Pos, PREVIEW_MAP_COORD_COUNT> coords;
    for (int k = 0; k <= CURVE_MIDDLE_POINT; ++k) {
        coords[FLOOR_LEFT_FIRST + k] = floorProjection(VERTICES[PREVIEW_LEFT_EDGE_FIRST + k]);
        coords[FLOOR_RIGHT_FIRST + k] = floorProjection(VERTICES[PREVIEW_RIGHT_EDGE_FIRST + k]);
    }
    for (int k = CURVE_MIDDLE_POINT; k < PREVIEW_PROFILE_POINTS; ++k) {
        coords[WALL_LEFT_FIRST + k - CURVE_MIDDLE_POINT] = wallProjection(VERTICES[PREVIEW_LEFT_EDGE_FIRST + k]);
        coords[WALL_RIGHT_FIRST + k - CURVE_MIDDLE_POINT] = wallProjection(VERTICES[PREVIEW_RIGHT_EDGE_FIRST + k]);
    }
    coords[MAP_00] = Pos(0.f, 0.f, 0.f);
    coords[MAP_01] = Pos(0.f, 1.f, 0.f);
    coords[MAP_10] = Pos(1.f, 0.f, 0.f);
    coords[MAP_11] = Pos(1.f, 1.f, 0.f);
    return coords;
}

// The map coordinate of profile point k of the left or right edge, on the side of the segment
// that starts (floor) or ends (wall) there.
int backdropMapCoord(int const k, bool const right, bool const wallSide) {
    if (wallSide) {
        return (right ? WALL_RIGHT_FIRST : WALL_LEFT_FIRST) + k - CURVE_MIDDLE_POINT;
    }
    return (right ? FLOOR_RIGHT_FIRST : FLOOR_LEFT_FIRST) + k;
}

StaticArray<PreviewFace, PREVIEW_FACE_COUNT> makeFaces() {
    StaticArray<PreviewFace, PREVIEW_FACE_COUNT> faces;
    // Segment k joins profile points k and k + 1 across the set; seen from the camera's side its
    // triangles (left k, right k, right k + 1) and (left k, right k + 1, left k + 1) turn
    // counter-clockwise.
    for (int k = 0; k + 1 < PREVIEW_PROFILE_POINTS; ++k) {
        bool const wall = k >= CURVE_MIDDLE_POINT;
        int const left0 = PREVIEW_LEFT_EDGE_FIRST + k;
        int const left1 = left0 + 1;
        int const right0 = PREVIEW_RIGHT_EDGE_FIRST + k;
        int const right1 = right0 + 1;
        int const mapLeft0 = backdropMapCoord(k, false, wall);
        int const mapLeft1 = backdropMapCoord(k + 1, false, wall);
        int const mapRight0 = backdropMapCoord(k, true, wall);
        int const mapRight1 = backdropMapCoord(k + 1, true, wall);
        faces[2 * k] = {{left0, right0, right1}, {k, k, k + 1}, {mapLeft0, mapRight0, mapRight1}};
        faces[2 * k + 1] = {{left0, right1, left1}, {k, k + 1, k + 1}, {mapLeft0, mapRight1, mapLeft1}};
    }
    int const key = PREVIEW_KEY_LIGHT_FIRST;
    faces[PREVIEW_KEY_LIGHT_FIRST_FACE] = {
        {key + 3, key + 2, key + 1}, {KEY_LIGHT_NORMAL, KEY_LIGHT_NORMAL, KEY_LIGHT_NORMAL}, {MAP_01, MAP_00, MAP_11}};
    faces[PREVIEW_KEY_LIGHT_FIRST_FACE + 1] = {
        {key + 0, key + 1, key + 2}, {KEY_LIGHT_NORMAL, KEY_LIGHT_NORMAL, KEY_LIGHT_NORMAL}, {MAP_10, MAP_11, MAP_00}};
    int const fill = PREVIEW_FILL_LIGHT_FIRST;
    faces[PREVIEW_FILL_LIGHT_FIRST_FACE] = {{fill + 1, fill + 0, fill + 3},
                                            {FILL_LIGHT_NORMAL, FILL_LIGHT_NORMAL, FILL_LIGHT_NORMAL},
                                            {MAP_01, MAP_00, MAP_11}};
    faces[PREVIEW_FILL_LIGHT_FIRST_FACE + 1] = {{fill + 2, fill + 3, fill + 0},
                                                {FILL_LIGHT_NORMAL, FILL_LIGHT_NORMAL, FILL_LIGHT_NORMAL},
                                                {MAP_10, MAP_11, MAP_00}};
    return faces;
}

} // namespace

Pos previewProfilePoint(int const k) {
    if (k == 0) {
        return Pos(0.f, FLOOR_FRONT_Y, 0.f);
    }
    if (k == PREVIEW_PROFILE_POINTS - 1) {
        return Pos(0.f, WALL_Y, WALL_TOP_Z);
    }
    float const t = float(k - 1) / float(CURVE_STEPS);
    float const rest = 1.f - t;
    return Pos(0.f, WALL_Y - (WALL_Y - CURVE_START_Y) * rest * rest, CURVE_HEIGHT * t * t);
}

Pos const KEY_LIGHT_CENTER(-1000.f, -1000.f, 1500.f);
Pos const FILL_LIGHT_CENTER(FILL_LIGHT_X, FILL_LIGHT_SIZE / 2.f, FILL_LIGHT_SIZE / 2.f);

// Built at load time in this order: each table reads the ones defined above it.
StaticArray<Pos, PREVIEW_VERTEX_COUNT> const VERTICES = makeVertices();
StaticArray<Dir, PREVIEW_NORMAL_COUNT> const NORMALS = makeNormals();
StaticArray<Pos, PREVIEW_MAP_COORD_COUNT> const TVERTICES = makeMapCoords();
StaticArray<PreviewFace, PREVIEW_FACE_COUNT> const FACES = makeFaces();

} // namespace Tessra
