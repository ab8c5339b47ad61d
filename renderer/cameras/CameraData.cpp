/*
 * Fills camera descriptions from world-to-camera matrices or from points with an up direction, and
 * tests whether a description is usable. The create functions set the type and write one placement
 * per animation key, leaving the fields they do not derive as they were. They check nothing
 * themselves, so a degenerate matrix or direction goes unreported until fault is called. That
 * function runs the checks shared by the camera models, then those of the model in use, and
 * returns the first failure as text; an empty text means valid, which is how isValid decides.
 */
#include "renderer/cameras/CameraData.h"

#include "base/math/MathConstants.h"
#include "base/string/ToStr.h"
#include "renderer/cameras/CameraKeys.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

// The inverse of a world-to-camera key and the distance of the world origin from the camera.
struct CameraFrame {
    AffineTm cameraToWorld;
    // The length of the key's translation column, but at least 0.001. It is the offset of the
    // target and axis points and a divisor in createOrtho, so a camera standing at the world
    // origin still gets a target apart from its eye.
    float distance;

    explicit CameraFrame(AffineTm const& worldToCamera)
        : cameraToWorld(worldToCamera.inverse()),
          distance(std::max(0.001f, length(Dir(worldToCamera[0][3], worldToCamera[1][3], worldToCamera[2][3])))) {}

    // Takes a camera-space point to world space. The camera looks along negative z, so (0, 0, -d)
    // lies in front of it; subtracting two results cancels the translation and leaves a direction.
    Pos operator()(float const x, float const y, float const z) const noexcept {
        return toPos(cameraToWorld.transformPoint(Float4(x, y, z, 0.f)));
    }
};

bool isFinite(float const value) noexcept {
    return std::isfinite(value);
}

bool isFinite(Pos const& value) noexcept {
    return isFinite(value.x) && isFinite(value.y) && isFinite(value.z);
}

bool isFinite(Vector2 const& value) noexcept {
    return isFinite(value.x) && isFinite(value.y);
}

// Every key, or the static value when there are none, is finite.
template <typename T>
bool allFinite(AnimatedType<T> const& field) noexcept {
    if (field.isStatic()) {
        return isFinite(field.staticValue());
    }
    return std::all_of(field.samples().begin(), field.samples().end(), [](T const& key) { return isFinite(key); });
}

// A NaN length differs from 0 and so counts as a length here, which is why callers test for finite
// keys first.
bool hasLength(Dir const& value) noexcept {
    return length(value) != 0.f;
}

String quoted(float const value) {
    return "'" + toStr(value) + "'";
}

String quoted(Vector2 const& value) {
    return "'" + toStr(value.x) + " " + toStr(value.y) + "'";
}

String perspectiveFault(CameraData const& data) {
    if (!allFinite(data.xVect) || !allFinite(data.yVect)) {
        return "the image axes xVect and yVect are not finite";
    }
    // Finite values are required of every axis key, but length and parallelism are tested only in
    // the middle of the shutter interval, as are the focal distance and field of view below.
    Dir const x = data.xVect.evaluate(0.5f);
    Dir const y = data.yVect.evaluate(0.5f);
    if (!hasLength(x) || !hasLength(y) || !hasLength(cross(x, y))) {
        return "the image axes xVect and yVect are zero or parallel";
    }
    float const focalDist = data.focalDist.evaluate(0.5f);
    // The negated comparison also refuses NaN, which fails every ordered comparison; focalDist <
    // 1e-6f would let it pass. The other range tests are written this way for the same reason.
    if (!(focalDist >= 1e-6f)) {
        return "the focal distance " + quoted(focalDist) + " is below 1e-06";
    }
    float const fov = data.fov.evaluate(0.5f);
    if (!(fov > 1e-6f && fov < Math::PI)) {
        return "the field of view " + quoted(fov) + " is not above 1e-06 and below pi radians";
    }
    if (!(data.filmWidth >= 1e-6f)) {
        return "the film width " + quoted(data.filmWidth) + " is below 1e-06";
    }
    // A polygon needs three sides, and BokehDof::build divides by this count.
    if (data.blades < 3) {
        return "the aperture's blade count '" + toStr(data.blades) + "' is below 3";
    }
    if (!(data.fstop > 0.f) || !isFinite(data.fstop)) {
        return "the f-stop " + quoted(data.fstop) + " is not a finite number above 0";
    }
    return String();
}

bool isValidTriangle(CameraData::BakeTriangle const& triangle) {
    for (int i = 0; i < 3; ++i) {
        if (!isFinite(triangle.pos[i]) || !isFinite(triangle.normal[i]) || !isFinite(triangle.uv[i])) {
            return false;
        }
    }
    Vector2 const* const uv = triangle.uv;
    if (uv[0] == uv[1] || uv[1] == uv[2] || uv[0] == uv[2]) {
        return false;
    }
    // Twice the signed UV area; either winding passes. Corners (0, 0), (1, 1), (2, 2) give 1 * 2 -
    // 1 * 2 = 0 and are refused, because the bake camera's barycentric denominator is the square
    // of this value and it divides by it.
    Vector2 const e1 = uv[1] - uv[0];
    Vector2 const e2 = uv[2] - uv[0];
    return e1.x * e2.y - e1.y * e2.x != 0.f;
}

// The orthographic sign and length tests read the static values even when the fields have keys.
String faultForType(CameraData const& data) {
    switch (data.type) {
    case CameraType::Orthographic:
        if (!(data.width.staticValue() >= 0.f)) {
            return "the orthographic width " + quoted(data.width.staticValue()) + " is negative";
        }
        if (!allFinite(data.orthoRoll) || !hasLength(data.orthoRoll.staticValue())) {
            return "the orthographic up direction is zero or not finite";
        }
        return String();
    case CameraType::Perspective:
        return perspectiveFault(data);
    case CameraType::Spherical:
        if (!allFinite(data.sphericalRoll) || !hasLength(data.sphericalRoll.evaluate(0.5f))) {
            return "the spherical up direction is zero or not finite";
        }
        return String();
    case CameraType::Cylindrical:
        if (!allFinite(data.cylindricalRoll) || !hasLength(data.cylindricalRoll.evaluate(0.5f))) {
            return "the cylindrical up direction is zero or not finite";
        }
        if (!(data.height > 0.f) || !isFinite(data.height)) {
            return "the cylinder height " + quoted(data.height) + " is not a finite number above 0";
        }
        return String();
    case CameraType::TextureBake:
        if (!(data.bakeEdgePadding >= 0.f) || !isFinite(data.bakeEdgePadding)) {
            return "the bake edge padding " + quoted(data.bakeEdgePadding) + " is not a finite number of at least 0";
        }
        // An empty triangle list passes; every texel then gets a ray of zero weight.
        if (!std::all_of(data.bakeTriangles.begin(), data.bakeTriangles.end(), isValidTriangle)) {
            return "a bake triangle is not finite or has no area in UV space";
        }
        return String();
    default:
        return "the camera type " + toStr(int(data.type)) + " is unknown";
    }
}

} // namespace

void CameraData::createOrtho(AnimatedType<AffineTm> const& worldToCamera, float const viewWidth) {
    type = CameraType::Orthographic;
    int const keyCount = worldToCamera.sampleCount();
    resizeKeys(origin, keyCount);
    resizeKeys(target, keyCount);
    resizeKeys(orthoRoll, keyCount);
    resizeKeys(width, keyCount);
    // Without keys the loop still runs once, for the static value.
    for (int k = 0; k < std::max(keyCount, 1); ++k) {
        CameraFrame const frame(valueAtKey(worldToCamera, k, keyCount));
        float const d = frame.distance;
        Pos const eye = frame(0.f, 0.f, 0.f);
        setKey(origin, k, keyCount, eye);
        setKey(target, k, keyCount, frame(0.f, 0.f, -d));
        setKey(orthoRoll, k, keyCount, normalize(frame(0.f, d, 0.f) - eye));
        // Multiplies the view width by the matrix's scale along camera x. With viewWidth 3, d 5
        // and a camera-to-world scale of 2, the length is 10 and the width 3 * 10 / 5 = 6.
        setKey(width, k, keyCount, viewWidth * length(frame(d, 0.f, 0.f) - eye) / d);
    }
}

void CameraData::createPerspective(AnimatedType<AffineTm> const& worldToCamera, AnimatedType<float> const& fov) {
    type = CameraType::Perspective;
    this->fov = fov;
    int const keyCount = worldToCamera.sampleCount();
    resizeKeys(origin, keyCount);
    resizeKeys(target, keyCount);
    resizeKeys(xVect, keyCount);
    resizeKeys(yVect, keyCount);
    for (int k = 0; k < std::max(keyCount, 1); ++k) {
        CameraFrame const frame(valueAtKey(worldToCamera, k, keyCount));
        float const d = frame.distance;
        Pos const lookedAt = frame(0.f, 0.f, -d);
        setKey(origin, k, keyCount, frame(0.f, 0.f, 0.f));
        setKey(target, k, keyCount, lookedAt);
        // Normalizing drops the matrix's scale, but the axes are not made perpendicular, so a
        // sheared matrix keeps its shear and isTiltShifted can detect it.
        setKey(xVect, k, keyCount, normalize(frame(d, 0.f, -d) - lookedAt));
        setKey(yVect, k, keyCount, normalize(frame(0.f, d, -d) - lookedAt));
    }
}

void CameraData::createPerspective(AnimatedType<Pos> const& origin, AnimatedType<Pos> const& target,
                                   AnimatedType<Dir> const& up, AnimatedType<float> const& fov) {
    type = CameraType::Perspective;
    this->origin = origin;
    this->target = target;
    this->fov = fov;
    // The origin alone decides how many axis keys are made; target and up are read at the same key
    // indices.
    int const keyCount = origin.sampleCount();
    resizeKeys(xVect, keyCount);
    resizeKeys(yVect, keyCount);
    for (int k = 0; k < std::max(keyCount, 1); ++k) {
        Dir const view = normalize(valueAtKey(target, k, keyCount) - valueAtKey(origin, k, keyCount));
        // The up direction need not be perpendicular to the view, but must not be parallel to it,
        // or the cross product vanishes. View (0, 1, 0) with up (0, 0, 1) gives x = (1, 0, 0) and
        // then y = (0, 0, 1).
        Dir const x = normalize(cross(view, valueAtKey(up, k, keyCount)));
        setKey(xVect, k, keyCount, x);
        setKey(yVect, k, keyCount, normalize(cross(x, view)));
    }
}

bool CameraData::isValid() const {
    return fault().isEmpty();
}

// The checks in order: placement, region, aspect ratio, ray limits, then the camera model's own values.
String CameraData::fault() const {
    if (!allFinite(origin) || !allFinite(target)) {
        return "the origin or the target is not finite";
    }
    if (!isFinite(regionStart) || !isFinite(regionEnd) || !(regionStart.x < regionEnd.x) ||
        !(regionStart.y < regionEnd.y)) {
        return "the region from " + quoted(regionStart) + " to " + quoted(regionEnd) + " is not finite or empty";
    }
    if (!(originalAspectRatio > 0.f) || !isFinite(originalAspectRatio)) {
        return "the original aspect ratio " + quoted(originalAspectRatio) + " is not a finite number above 0";
    }
    if (!(minT >= 0.f) || !isFinite(minT)) {
        return "the near limit minT " + quoted(minT) + " is not a finite number of at least 0";
    }
    // An infinite maxT is accepted, meaning no far limit; NaN or a value equal to minT is refused.
    if (!(minT < maxT)) {
        return "the far limit maxT " + quoted(maxT) + " is not above the near limit minT " + quoted(minT);
    }
    return faultForType(*this);
}

bool CameraData::isTiltShifted(float const time) const {
    Dir const x = xVect.evaluate(time);
    Dir const y = yVect.evaluate(time);
    Dir const view = normalize(target.evaluate(time) - origin.evaluate(time));
    // True when any two of the image axes and the line of sight are not perpendicular. For unit
    // axes the dot products are cosines, and the 1e-5 tolerance absorbs rounding: an axis leaning
    // 0.001 radians towards the view gives about 0.001 and counts as shifted.
    return std::abs(dot(x, y)) > 1e-5f || std::abs(dot(x, view)) > 1e-5f || std::abs(dot(y, view)) > 1e-5f;
}

} // namespace Tessra
