/*
 * Parses twelve numbers into three rows and turns their linear part into a pure rotation or
 * mirrored rotation. Each pass averages the rows with their inverse transpose, which pulls every
 * scale factor towards 1 or -1: 2 becomes (2 + 0.5) / 2 = 1.25, then 1.025. The translation comes
 * from the input numbers, not from the iterated rows.
 */
#include "standalone/parsers/IesTransform.h"

#include <cmath>
#include <cwchar>

namespace Tessra {

namespace {

struct Row {
    float v[4];
};

struct Vec3 {
    float x, y, z;
};

Vec3 cross(Row const& a, Row const& b) noexcept {
    return {a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2], a.v[0] * b.v[1] - a.v[1] * b.v[0]};
}

float dot(Row const& a, Vec3 const& b) noexcept {
    return a.v[0] * b.x + a.v[1] * b.y + a.v[2] * b.z;
}

// Divides by `inverse`; the caller passes the determinant here.
Row scaled(Vec3 const& c, float const inverse) noexcept {
    return {{c.x / inverse, c.y / inverse, c.z / inverse, 0.f}};
}

// Passes that always run, and the most that may run before the iteration counts as diverged.
constexpr int MIN_PASSES = 101;
constexpr int MAX_PASSES = 1000;
constexpr float TOLERANCE = 0.001f;

// One averaging pass; false when the rows have become singular or not finite. `error` receives the
// largest summed change of the x, y and z components.
bool averageWithInverseTranspose(Row (&rows)[3], float& error) noexcept {
    Vec3 const c12 = cross(rows[1], rows[2]);
    float const d = dot(rows[0], c12);
    if (d == 0.f || !std::isfinite(d)) {
        return false;
    }
    // Cross products of the other two rows, over the determinant, are the rows of the inverse
    // transpose. The cyclic order (1,2), (2,0), (0,1) gives each cofactor its right sign.
    Row const inverse[3] = {scaled(c12, d), scaled(cross(rows[2], rows[0]), d), scaled(cross(rows[0], rows[1]), d)};
    error = 0.f;
    for (int axis = 0; axis < 3; ++axis) {
        float change = 0.f;
        for (int r = 0; r < 3; ++r) {
            change += std::fabs(rows[r].v[axis] - inverse[r].v[axis]);
        }
        error = std::fmax(error, change);
    }
    // The fourth lane of `inverse` is 0, so this halves the translation held there on each pass.
    for (int r = 0; r < 3; ++r) {
        for (int lane = 0; lane < 4; ++lane) {
            rows[r].v[lane] = (rows[r].v[lane] + inverse[r].v[lane]) / 2.f;
        }
    }
    return std::isfinite(error);
}

} // namespace

Optional<IesTransform> readIesTransform(String const& text) {
    float n[12];
    int const read = std::swscanf(text.wideStr(), L"%f %f %f %f %f %f %f %f %f %f %f %f", &n[0], &n[1], &n[2],
                                  &n[3], &n[4], &n[5], &n[6], &n[7], &n[8], &n[9], &n[10], &n[11]);
    // An empty text gives EOF, which is negative and fails here too. Text after the twelfth number
    // is ignored.
    if (read < 12) {
        return Optional<IesTransform>();
    }
    // %f also accepts "inf" and "nan", so a complete read can still bring unusable values.
    for (float const value : n) {
        if (!std::isfinite(value)) {
            return Optional<IesTransform>();
        }
    }
    Row rows[3] = {{{n[0], n[1], n[2], n[3]}}, {{n[4], n[5], n[6], n[7]}}, {{n[8], n[9], n[10], n[11]}}};
    float error = 0.f;
    int pass = 0;
    do {
        // Convergence on the 1000th pass still counts, because the limit is tested only before a
        // further pass.
        if (pass == MAX_PASSES || !averageWithInverseTranspose(rows, error)) {
            return Optional<IesTransform>();
        }
        ++pass;
    } while (pass < MIN_PASSES || error > TOLERANCE);

    IesTransform transform;
    for (int r = 0; r < 3; ++r) {
        transform.orientation[r] = Float4(rows[r].v[0], rows[r].v[1], rows[r].v[2], 0.f);
    }
    transform.position = Pos(n[3], n[7], n[11]);
    return transform;
}

} // namespace Tessra
