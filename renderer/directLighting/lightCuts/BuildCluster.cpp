/*
 * Computes the box unions by which one light cluster absorbs another, for the plain boxes and for
 * the combined six-dimensional one. Both kinds go through unionOf, so they follow the same rule
 * for ordering corners.
 */
#include "renderer/directLighting/lightCuts/BuildCluster.h"

#include <algorithm>
#include <limits>

namespace Tessra {

namespace {

float lane(Pos const& p, int const axis) noexcept {
    return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

} // namespace

BoundingBox<Pos> unionOf(BoundingBox<Pos> const& a, BoundingBox<Pos> const& b) noexcept {
    Pos const low = componentMin(a.minimum, b.minimum);
    Pos const high = componentMax(a.maximum, b.maximum);
    // If low exceeds high in some component, as when both inputs are inverted there, the two
    // values swap, so the result no longer reads as inverted.
    return {componentMin(low, high), componentMax(low, high)};
}

BuildCluster::BoundingBox6 BuildCluster::BoundingBox6::empty() noexcept {
    BoundingBox<Pos> const none = BoundingBox<Pos>::empty();
    return of(none, none);
}

BuildCluster::BoundingBox6 BuildCluster::BoundingBox6::of(BoundingBox<Pos> const& positions,
                                                          BoundingBox<Pos> const& normals) noexcept {
    return {positions.minimum, positions.maximum, normals.minimum, normals.maximum};
}

void BuildCluster::BoundingBox6::add(BoundingBox6 const& other) noexcept {
    BoundingBox<Pos> const p = unionOf(positions(), other.positions());
    BoundingBox<Pos> const n = unionOf(normals(), other.normals());
    *this = of(p, n);
}

float BuildCluster::BoundingBox6::lower(int const axis) const noexcept {
    // Axis 4, for instance, reads normal y, since 4 - 3 = 1.
    return axis < 3 ? lane(positionMin, axis) : lane(normalMin, axis - 3);
}

float BuildCluster::BoundingBox6::upper(int const axis) const noexcept {
    return axis < 3 ? lane(positionMax, axis) : lane(normalMax, axis - 3);
}

// Leaves `node` untouched. Heights 1 and 3 give 4; without `withBox6`, box6 still describes the
// cluster before the merge.
void BuildCluster::mergeBounds(BuildCluster const& other, bool const withBox6) noexcept {
    height = std::max(height, other.height) + 1;
    posBox = unionOf(posBox, other.posBox);
    normalBox = unionOf(normalBox, other.normalBox);
    iesCenterBox = unionOf(iesCenterBox, other.iesCenterBox);
    if (withBox6) {
        box6.add(other.box6);
    }
}

} // namespace Tessra
