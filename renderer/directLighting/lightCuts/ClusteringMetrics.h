#pragma once

#include "renderer/directLighting/lightCuts/BuildCluster.h"
#include "renderer/directLighting/lightCuts/LightTreeNode.h"

#include <algorithm>
#include <cmath>

// The costs of merging two light clusters that the bottom-up light-tree build minimises. Each
// metric is a small value type called with the two clusters, the first one first.
namespace Tessra {

namespace Detail {

inline float squaredLength(Dir const& d) noexcept {
    return dot(d, d);
}

inline Pos centerOf(Pos const& low, Pos const& high) noexcept {
    return lerp(low, high, 0.5f);
}

// The angular term of the Walter metric: c (1 - cos)^2 with the cosine of the normal cone of the
// box, 0 when the box has no usable mean direction or its cone holds every direction.
inline float angularCost(BoundingBox<Pos> const& normals, float const c) noexcept {
    float const cosine = NormalCone::of(normals).cosine;
    if (cosine <= -1.f || cosine >= 1.f) {
        return 0.f;
    }
    float const oneMinus = 1.f - cosine;
    return c * oneMinus * oneMinus;
}

inline float walterCost(BoundingBox<Pos> const& positions, BoundingBox<Pos> const& normals, float const c) noexcept {
    return squaredLength(positions.maximum - positions.minimum) + angularCost(normals, c);
}

inline float diagonalOf(BoundingBox<Pos> const& positions) noexcept {
    return length(positions.maximum - positions.minimum);
}

inline float largestExponent(LightTreeNode const& a, LightTreeNode const& b) noexcept {
    float largest = a.exponentRange[0];
    for (int i = 0; i < 4; ++i) {
        largest = std::max({largest, a.exponentRange[i], b.exponentRange[i]});
    }
    return largest;
}

} // namespace Detail

// The distance between the centres of the two nodes' position boxes.
struct BBox3CenterDistance {
    float operator()(BuildCluster const& a, BuildCluster const& b) const noexcept {
        return length(a.node->center - b.node->center);
    }
};

// The distance between the centres of the two six-dimensional boxes.
struct BBox6CenterDistance {
    float operator()(BuildCluster const& a, BuildCluster const& b) const noexcept {
        using Detail::centerOf;
        Dir const positions = centerOf(a.box6.positionMin, a.box6.positionMax) -
                              centerOf(b.box6.positionMin, b.box6.positionMax);
        Dir const normals =
            centerOf(a.box6.normalMin, a.box6.normalMax) - centerOf(b.box6.normalMin, b.box6.normalMax);
        return std::sqrt(Detail::squaredLength(positions) + Detail::squaredLength(normals));
    }
};

// The flux of the union times its squared diagonal plus the angular term, on the clusters' boxes.
struct WalterMetric {
    float angleScale = 1.f;

    float operator()(BuildCluster const& a, BuildCluster const& b) const noexcept {
        float const flux = a.node->flux + b.node->flux;
        return flux * Detail::walterCost(unionOf(a.posBox, b.posBox), unionOf(a.normalBox, b.normalBox), angleScale);
    }
};

// The Walter metric on the normalised six-dimensional boxes.
struct WalterMetricScaled {
    float angleScale = 1.f;

    float operator()(BuildCluster const& a, BuildCluster const& b) const noexcept {
        float const flux = a.node->flux + b.node->flux;
        return flux * Detail::walterCost(unionOf(a.box6.positions(), b.box6.positions()),
                                         unionOf(a.box6.normals(), b.box6.normals()), angleScale);
    }
};

// How much the Walter cost of the union exceeds the larger of the two clusters' own costs.
struct WalterMetricDiff {
    float angleScale = 1.f;

    float operator()(BuildCluster const& a, BuildCluster const& b) const noexcept {
        float const fluxA = a.node->flux;
        float const fluxB = b.node->flux;
        float const merged = (fluxA + fluxB) * Detail::walterCost(unionOf(a.posBox, b.posBox),
                                                                  unionOf(a.normalBox, b.normalBox), angleScale);
        float const ownA = fluxA * Detail::walterCost(a.posBox, a.normalBox, angleScale);
        float const ownB = fluxB * Detail::walterCost(b.posBox, b.normalBox, angleScale);
        return merged - std::max(ownA, ownB);
    }
};

// The growth of the diagonal and of the normal cone that merging causes, weighed by the flux and
// by the sharpest emission lobe of the two.
struct DiffMetric {
    float angleScale = 1.f;

    float operator()(BuildCluster const& a, BuildCluster const& b) const noexcept {
        float const flux = a.node->flux + b.node->flux;
        BoundingBox<Pos> const positions = unionOf(a.posBox, b.posBox);
        float const growth =
            Detail::diagonalOf(positions) - std::max(Detail::diagonalOf(a.posBox), Detail::diagonalOf(b.posBox));
        float const cosUnion = NormalCone::of(unionOf(a.normalBox, b.normalBox)).cosine;
        float const cosOwn = std::max(a.node->coneCos, b.node->coneCos);
        float const exponent = Detail::largestExponent(*a.node, *b.node);
        float const angular = angleScale * 0.25f * (exponent + 1.f) *
                              (std::clamp(1.f - cosUnion, 0.f, 2.f) - std::clamp(1.f - cosOwn, 0.f, 2.f));
        return flux * (growth + angular);
    }
};

} // namespace Tessra
