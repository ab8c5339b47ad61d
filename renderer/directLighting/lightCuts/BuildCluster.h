#pragma once

#include "renderer/structs/BoundingBox.h"
#include "renderer/structs/Pos.h"

#include <cstdint>

namespace Tessra {

class LightTreeNode;

// One cluster of lights while the light tree is built: the bounds of its lights and the node that
// currently stands for it.
struct BuildCluster {
    // Position and normal bounds together, as one box in six dimensions.
    struct BoundingBox6 {
        Pos positionMin;
        Pos positionMax;
        Pos normalMin;
        Pos normalMax;

        static BoundingBox6 empty() noexcept;
        static BoundingBox6 of(BoundingBox<Pos> const& positions, BoundingBox<Pos> const& normals) noexcept;

        BoundingBox<Pos> positions() const noexcept { return {positionMin, positionMax}; }
        BoundingBox<Pos> normals() const noexcept { return {normalMin, normalMax}; }

        // Grows the box by another one, half by half.
        void add(BoundingBox6 const& other) noexcept;

        // The lower and upper bounds of coordinate `axis`: position x, y, z, then normal x, y, z.
        float lower(int axis) const noexcept;
        float upper(int axis) const noexcept;
    };

    BoundingBox<Pos> posBox = BoundingBox<Pos>::empty();
    // Bounds of the emission normals (unit vectors).
    BoundingBox<Pos> normalBox = BoundingBox<Pos>::empty();
    // Bounds of the IES centres, or of the positions for lights without one.
    BoundingBox<Pos> iesCenterBox = BoundingBox<Pos>::empty();
    BoundingBox6 box6 = BoundingBox6::empty();
    LightTreeNode* node = nullptr;
    // Height of the subtree of `node`; 1 for a leaf.
    std::int32_t height = 0;

    // Takes in cluster `other`'s bounds and height: the height grows by one over the larger of
    // the two and each box becomes the union; the six-dimensional box only when `withBox6`.
    void mergeBounds(BuildCluster const& other, bool withBox6) noexcept;
};

// The union of two boxes, with the corners then ordered component by component.
BoundingBox<Pos> unionOf(BoundingBox<Pos> const& a, BoundingBox<Pos> const& b) noexcept;

} // namespace Tessra
