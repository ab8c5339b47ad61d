/*
 * Tests camera values and answers with a message, or an empty string when the value is usable; it
 * neither throws nor changes the camera, which leaves the choice of element to blame to the
 * caller. Floating-point tests are phrased as the condition for a good value, so a NaN, which
 * fails every ordered comparison, ends in the message. Animated placements and axes are walked
 * over the keys of the origin, with a static origin counting as one key.
 */
#include "standalone/parsers/CameraChecks.h"

#include "base/string/ToStr.h"
#include "renderer/cameras/CameraKeys.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Tessra::CameraChecks {

namespace {

// The field of view below which the camera's lens radius and pixel size leave the float range:
// 1e-6 radians in degrees, rounded up.
constexpr float MIN_FOV_DEGREES = 1e-4f;
// Excluded itself: the image plane's half width grows with the tangent of half the angle, which
// has no finite value at 90 degrees.
constexpr float MAX_FOV_DEGREES = 180.f;

// The smallest focal distance and film width that still give the image plane and lens a size.
constexpr float MIN_LENGTH = 1e-6f;

// The sine of the smallest angle between two camera axes that still gives a frame: below it the
// image axes come out of rounding noise.
constexpr float MIN_AXIS_SINE = 1e-4f;

// The fewest blades whose aperture is a polygon, and the most the description's count holds.
constexpr std::int64_t MIN_BLADES = 3;
// Taken from the type of the field, so the limit follows if the type of CameraData::blades
// changes.
constexpr std::int64_t MAX_BLADES = std::numeric_limits<decltype(CameraData::blades)>::max();

String quoted(float const value) {
    return "'" + toStr(value) + "'";
}

// For points and directions; a float argument goes to the overload above, since a plain function
// is preferred to a template that matches equally well.
template <typename T>
String quoted(T const& value) {
    return "'" + toStr(value.x) + " " + toStr(value.y) + " " + toStr(value.z) + "'";
}

bool isUsablePoint(Pos const& point) noexcept {
    // No separate finite test is needed: infinity exceeds the limit and a NaN fails the
    // comparison. A coordinate of exactly MAX_COORDINATE passes.
    return std::fabs(point.x) <= MAX_COORDINATE && std::fabs(point.y) <= MAX_COORDINATE &&
           std::fabs(point.z) <= MAX_COORDINATE;
}

// Both directions finite and non-zero, and the angle between them not within rounding of 0 or 180 degrees.
bool spanFrame(Dir const& a, Dir const& b) noexcept {
    float const la = length(a);
    float const lb = length(b);
    // The length of the cross product is la × lb × sine of the angle, so scaling the limit by both
    // lengths makes the test depend on the angle alone. For lengths 2 and 5 the product must
    // exceed 1e-4 × 10 = 1e-3. The limit corresponds to about 0.0057 degrees.
    return isFinite(a) && isFinite(b) && la > 0.f && lb > 0.f && length(cross(a, b)) > MIN_AXIS_SINE * la * lb;
}

int keysOf(AnimatedType<Pos> const& origin) noexcept {
    // A static origin has a sample count of 0 but still one value to check, so the loops run at
    // least once.
    return std::max(origin.sampleCount(), 1);
}

} // namespace

String fieldOfView(float const degrees) {
    if (degrees > MIN_FOV_DEGREES && degrees < MAX_FOV_DEGREES) {
        return String();
    }
    return "Invalid camera field of view " + quoted(degrees) + ": must be above " + toStr(MIN_FOV_DEGREES) +
           " and below 180 degrees";
}

String fstop(float const value) {
    // The finite test is needed besides the comparison, because infinity is above 0.
    if (value > 0.f && std::isfinite(value)) {
        return String();
    }
    return "Invalid camera fstop " + quoted(value) + ": must be a finite number above 0";
}

String focalDistance(float const value) {
    if (value >= MIN_LENGTH && std::isfinite(value)) {
        return String();
    }
    return "Invalid camera focalDist " + quoted(value) + ": must be a finite number of at least " + toStr(MIN_LENGTH);
}

String filmWidth(float const value) {
    if (value >= MIN_LENGTH && std::isfinite(value)) {
        return String();
    }
    return "Invalid camera filmWidth " + quoted(value) + ": must be a finite number of at least " + toStr(MIN_LENGTH);
}

String orthoWidth(AnimatedType<float> const& width) {
    int const keys = width.sampleCount();
    // Counts the width's own keys, not the origin's; a static width is checked once.
    for (int key = 0; key < std::max(keys, 1); ++key) {
        float const value = valueAtKey(width, key, keys);
        // A width of 0 is accepted. The upper bound already shuts out infinity.
        if (!(value >= 0.f && value <= MAX_ORTHO_WIDTH)) {
            return "Invalid camera width " + quoted(value) + ": must be a finite number from 0 to " +
                   toStr(MAX_ORTHO_WIDTH);
        }
    }
    return String();
}

String blades(String const& text) {
    // Read wider than the stored count, so that a count beyond its range is refused, not wrapped.
    std::int64_t count = 0;
    // The conversion comes first because it fills `count`; text that is no number stops here and
    // the range is not looked at.
    if (fromStr(text, count) && count >= MIN_BLADES && count <= MAX_BLADES) {
        return String();
    }
    // Only the message uses the trimmed copy; the check itself has already been made on the text
    // as written.
    String trimmed = text;
    trimmed.trim();
    return "Invalid camera blades '" + trimmed + "': an aperture polygon needs a whole number of blades from " +
           toStr(MIN_BLADES) + " to " + toStr(MAX_BLADES);
}

String nearLimit(float const minT) {
    if (minT >= 0.f && std::isfinite(minT)) {
        return String();
    }
    return "Invalid camera minT " + quoted(minT) + ": the near limit of camera rays must be a finite number of " +
           "at least 0";
}

String farLimit(float const minT, float const maxT) {
    // Infinity passes as "no far limit", while equal limits fail because they leave no interval.
    // The near limit is taken as given, so nearLimit has to be asked separately.
    if (maxT > minT) {
        return String();
    }
    return "Invalid camera maxT " + quoted(maxT) + ": the far limit of camera rays must be above the near limit " +
           quoted(minT);
}

String region(Vector2 const& start, Vector2 const& end) {
    bool const finite =
        std::isfinite(start.x) && std::isfinite(start.y) && std::isfinite(end.x) && std::isfinite(end.y);
    // Only the order of the bounds is tested, not that they lie within the frame: 0.25 to 0.75
    // passes, and so does -0.5 to 1.5.
    if (finite && start.x < end.x && start.y < end.y) {
        return String();
    }
    return "Invalid camera region from '" + toStr(start.x) + " " + toStr(start.y) + "' to '" + toStr(end.x) + " " +
           toStr(end.y) + "': every bound must be finite, startX below endX and startY below endY";
}

String aspectRatio(float const value) {
    if (value > 0.f && std::isfinite(value)) {
        return String();
    }
    return "Invalid camera originalAspectRatio " + quoted(value) + ": must be a finite number above 0";
}

String cylinderHeight(float const value) {
    if (value > 0.f && std::isfinite(value)) {
        return String();
    }
    return "Invalid camera height " + quoted(value) + ": must be a finite number above 0";
}

String placement(AnimatedType<Pos> const& origin, AnimatedType<Pos> const& target) {
    int const keys = origin.sampleCount();
    // The target is looked up at the origin's keys, so each pair compared belongs to the same key.
    for (int key = 0; key < keysOf(origin); ++key) {
        Pos const eye = valueAtKey(origin, key, keys);
        Pos const lookedAt = valueAtKey(target, key, keys);
        if (!isUsablePoint(eye)) {
            return "Invalid camera origin " + quoted(eye) + ": every coordinate must be finite and at most " +
                   toStr(MAX_COORDINATE) + " in size";
        }
        if (!isUsablePoint(lookedAt)) {
            return "Invalid camera target " + quoted(lookedAt) + ": every coordinate must be finite and at most " +
                   toStr(MAX_COORDINATE) + " in size";
        }
        // Comes after the coordinate tests, which bound the difference: each component is at most
        // 2e18, so the sum of squares stays near 1.2e37 or below, within the float range.
        if (!(length(lookedAt - eye) > 0.f)) {
            return "Invalid camera target: it equals the origin " + quoted(eye);
        }
    }
    return String();
}

String placement(AnimatedType<Pos> const& origin, AnimatedType<Pos> const& target, AnimatedType<Dir> const& up) {
    // With the points checked first, the view directions formed below are finite and not zero, so
    // a fault found there concerns the up direction or its angle to the view.
    String const points = placement(origin, target);
    if (!points.isEmpty()) {
        return points;
    }
    int const keys = origin.sampleCount();
    for (int key = 0; key < keysOf(origin); ++key) {
        Dir const view = valueAtKey(target, key, keys) - valueAtKey(origin, key, keys);
        Dir const upAtKey = valueAtKey(up, key, keys);
        if (!spanFrame(view, upAtKey)) {
            return "Invalid camera roll definition: zero or parallel to the view direction (roll " + quoted(upAtKey) +
                   ")";
        }
    }
    return String();
}

String imageAxes(CameraData const& data) {
    int const keys = data.origin.sampleCount();
    for (int key = 0; key < keysOf(data.origin); ++key) {
        // Both axes are checked at each key of the origin, so a single bad key refuses the camera.
        Dir const x = valueAtKey(data.xVect, key, keys);
        Dir const y = valueAtKey(data.yVect, key, keys);
        if (!spanFrame(x, y)) {
            return "Invalid camera xVect/yVect definition: zero, not finite or parallel (xVect " + quoted(x) +
                   ", yVect " + quoted(y) + ")";
        }
    }
    return String();
}

} // namespace Tessra::CameraChecks
