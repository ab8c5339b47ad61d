/*
 * Builds the lens transform of a circular aperture and maps square samples onto the unit disc.
 * buildLens scales its frame by getLensRadius, so the disc points from concentricDisc stay in unit
 * range and the matrix alone applies the aperture size.
 */
#include "renderer/cameras/CircleDof.h"

#include "base/math/Float4Functions.h"
#include "base/math/MathConstants.h"
#include "renderer/cameras/CameraKeys.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

float CircleDof::getLensRadius(CameraData const& data, int const key) {
    // With filmWidth 36, a fov of pi / 2 and fstop 16, halfTan is 1, the focal length 18 and the
    // radius 18 / 32 = 0.5625.
    float const fov = valueAtKey(data.fov, key, data.origin.sampleCount());
    float const halfTan = std::tan(fov * 0.5f);
    float const focalLength = data.filmWidth / (halfTan + halfTan);
    return focalLength / (data.fstop + data.fstop);
}

void CircleDof::buildLens(CameraData const& data, int const keyCount, Lens& lens) {
    resizeKeys(lens, keyCount);
    // A static origin has 0 keys but still needs one pass, which setKey stores as the static
    // value.
    for (int k = 0; k < std::max(keyCount, 1); ++k) {
        Pos const origin = valueAtKey(data.origin, k, keyCount);
        Dir const d = normalize(valueAtKey(data.target, k, keyCount) - origin);
        // Near the vertical, the cross product with +Z shrinks towards zero and could not be
        // normalised reliably.
        Dir const up0 = std::abs(d.z) > 0.999f ? Dir(1.f, 0.f, 0.f) : Dir(0.f, 0.f, 1.f);
        Dir const c = cross(up0, d);
        float const rho = getLensRadius(data, k);
        Dir const a = normalize(cross(d, c)) * rho;
        Dir const b = normalize(c) * rho;
        Dir const view = d * rho;
        setKey(lens, k, keyCount,
               AffineTm(Float4(a.x, b.x, view.x, origin.x), Float4(a.y, b.y, view.y, origin.y),
                        Float4(a.z, b.z, view.z, origin.z)));
    }
}

Vector2 CircleDof::concentricDisc(Vector2 const& sample) noexcept {
    float const p = 2.f * sample.x - 1.f;
    float const q = 2.f * sample.y - 1.f;
    float r;
    float theta;
    if (p > -q) {
        if (p > q) {
            r = p;
            theta = (q / p) * Math::QUARTER_PI;
        } else {
            r = q;
            theta = (2.f - p / q) * Math::QUARTER_PI;
        }
    } else if (q > p) {
        r = -p;
        theta = (4.f + q / p) * Math::QUARTER_PI;
    } else {
        r = -q;
        // q is 0 here only for the centre sample, where p is 0 too; the guard avoids 0 / 0.
        theta = q != 0.f ? (6.f - p / q) * Math::QUARTER_PI : 0.f;
    }
    auto const [sine, cosine] = sincos(Float4(theta));
    return Vector2(r * cosine[0], r * sine[0]);
}

} // namespace Tessra
