/*
 * Turns an instance's transforms into world boxes for Embree's bounds and world rays into
 * object-space rays. For bounds, instanceBounds adds the moved corners of an object box through
 * addTransformedBox, and writeBounds puts the resulting box into Embree's layout. An empty box is
 * the signal between those two that an item takes no part.
 */
#include "renderer/raytracing/embree/EmbreeSegment.h"

#include <cmath>

namespace Tessra::Detail {

void addTransformedBox(BoundingBox<Pos>& out, BoundingBox<Pos> const& box, AffineTm const& tm) noexcept {
    // Bits 0, 1 and 2 of the counter pick the maximum in x, y and z: corner 5 takes maximum x,
    // minimum y and maximum z.
    for (int corner = 0; corner < 8; ++corner) {
        Float4 const point((corner & 1) ? box.maximum.x : box.minimum.x, (corner & 2) ? box.maximum.y : box.minimum.y,
                           (corner & 4) ? box.maximum.z : box.minimum.z, 0.f);
        out.add(toPos(tm.transformPoint(point)));
    }
}

BoundingBox<Pos> instanceBounds(BoundingBox<Pos> const& box, SceneInstance const& instance, float const start,
                                float const end) noexcept {
    BoundingBox<Pos> result = BoundingBox<Pos>::empty();
    if (box.isEmpty() || !instance.isRenderable()) {
        return result;
    }
    AnimatedType<AffineTm> const& objectToWorld = instance.objectToWorld;
    int const samples = objectToWorld.sampleCount();
    if (samples < 2) {
        addTransformedBox(result, box, objectToWorld.evaluate(start));
        return result;
    }
    addTransformedBox(result, box, objectToWorld.evaluate(start));
    addTransformedBox(result, box, objectToWorld.evaluate(end));
    // Boxes at the two ends alone would miss a key in between that carries the object further out.
    // With five samples the keys lie at 0, 0.25, 0.5, 0.75 and 1, so [0.2, 0.6] adds those at 0.25
    // and 0.5; a key exactly on an end is already covered.
    for (int k = 0; k < samples; ++k) {
        float const time = float(k) / float(samples - 1);
        if (time > start && time < end) {
            addTransformedBox(result, box, objectToWorld.sample(k));
        }
    }
    return result;
}

void writeBounds(RTCBounds& out, BoundingBox<Pos> const& box) noexcept {
    bool const finite = std::isfinite(box.minimum.x) && std::isfinite(box.minimum.y) && std::isfinite(box.minimum.z) &&
                        std::isfinite(box.maximum.x) && std::isfinite(box.maximum.y) && std::isfinite(box.maximum.z);
    if (box.isEmpty() || !finite) {
        out = RTCBounds{1.f, 1.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f};
        return;
    }
    out.lower_x = box.minimum.x;
    out.lower_y = box.minimum.y;
    out.lower_z = box.minimum.z;
    out.align0 = 0.f;
    out.upper_x = box.maximum.x;
    out.upper_y = box.maximum.y;
    out.upper_z = box.maximum.z;
    out.align1 = 0.f;
}

bool objectRay(AffineTm const& worldToObject, float const (&origin)[3], float const (&direction)[3],
               float (&objectOrigin)[3], float (&objectDirection)[3]) noexcept {
    for (int row = 0; row < 3; ++row) {
        Float4 const& r = worldToObject[row];
        // The translation r[3] enters the origin only, since a direction must not shift. Both
        // outputs are written even when the result is false.
        objectOrigin[row] = r[0] * origin[0] + r[1] * origin[1] + r[2] * origin[2] + r[3];
        objectDirection[row] = r[0] * direction[0] + r[1] * direction[1] + r[2] * direction[2];
    }
    return std::isfinite(objectOrigin[0]) && std::isfinite(objectOrigin[1]) && std::isfinite(objectOrigin[2]);
}

} // namespace Tessra::Detail
