/*
 * Frames the scene for lights at infinity: one function fits a sphere round the geometry, the
 * other uses that sphere to turn a direction and a unit-square point into a photon's start.
 */
#include "renderer/lights/EnviroSphere.h"

#include "renderer/lights/LightMath.h"

#include <cmath>

namespace Tessra {

void enviroBoundingSphere(BoundingBox<Pos> const& box, Pos& center, float& radius) noexcept {
    if (box.isEmpty()) {
        center = Pos(0.f, 0.f, 0.f);
        radius = 1.f;
        return;
    }
    center = Pos((box.minimum.x + box.maximum.x) * 0.5f, (box.minimum.y + box.maximum.y) * 0.5f,
                 (box.minimum.z + box.maximum.z) * 0.5f);
    radius = length(box.maximum - box.minimum) * 0.5f * 1.05f;
}

Pos enviroDiscPoint(Pos const& center, float const radius, Dir const& d, Vector2 const& square) noexcept {
    float const a = 2.f * square.x - 1.f;
    float const b = 2.f * square.y - 1.f;
    float r;
    float angle;
    if (a > -b) {
        if (a > b) {
            r = a;
            angle = Math::QUARTER_PI * (b / a);
        } else {
            r = b;
            angle = Math::QUARTER_PI * (2.f - a / b);
        }
    } else if (a < b) {
        r = -a;
        angle = Math::QUARTER_PI * (4.f + b / a);
    } else {
        r = -b;
        // Only the centre of the square gets here with b equal to 0, and then a is 0 too, so the
        // test avoids 0 / 0.
        angle = b != 0.f ? Math::QUARTER_PI * (6.f - a / b) : 0.f;
    }
    Dir const back = -d;
    // Close to the z axis the cross product with z nearly vanishes, so the x axis takes over as
    // helper.
    Dir const helper = std::fabs(d.z) > 0.999f ? Dir(1.f, 0.f, 0.f) : Dir(0.f, 0.f, 1.f);
    Dir const v = normalize(cross(back, helper));
    Dir const u = normalize(cross(v, back));
    auto const [sine, cosine] = LightMath::sinCos(angle);
    return center + radius * ((r * cosine) * u + (r * sine) * v - d);
}

} // namespace Tessra
