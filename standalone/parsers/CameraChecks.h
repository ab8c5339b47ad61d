#pragma once

#include "base/string/String.h"
#include "renderer/cameras/CameraData.h"

// The values of a camera that the scene parser refuses because no ray the camera could make from
// them is finite (or small enough for the ray tracing core). Each check returns the message that
// names the value at fault, or an empty string when the value is usable.
namespace Tessra::CameraChecks {

// The largest size of a coordinate a camera ray may start at: the ray tracing core refuses rays
// beyond about 1.8e18, and no scene is meant to be seen from further out.
constexpr float MAX_COORDINATE = 1e18f;

// The widest orthographic view: with the image's aspect ratio and a render region it still keeps
// the rays' origins within MAX_COORDINATE of the camera.
constexpr float MAX_ORTHO_WIDTH = 1e16f;

// A perspective field of view in degrees: above the smallest angle whose lens and image plane have
// a size, below 180.
String fieldOfView(float degrees);

// Depth of field: a finite f-stop above 0, a finite focal distance and film width of at least 1e-6.
String fstop(float value);
String focalDistance(float value);
String filmWidth(float value);

// An orthographic view width at every key: finite, not negative and at most MAX_ORTHO_WIDTH.
String orthoWidth(AnimatedType<float> const& width);

// The blade count of an aperture polygon, as written: a whole number of at least 3 (the fewest
// blades that make a polygon) that the description's count can hold.
String blades(String const& text);

// The near limit of camera rays: finite and not negative. The far limit: above the near limit
// (+infinity for none).
String nearLimit(float minT);
String farLimit(float minT, float maxT);

// The part of the frame the image shows, in fractions of the frame: finite, with the start below
// the end on both axes; and the full frame's aspect ratio: finite and above 0.
String region(Vector2 const& start, Vector2 const& end);
String aspectRatio(float value);

// A cylindrical camera's height: finite and above 0.
String cylinderHeight(float value);

// Eye and target at every key of the origin: finite, within MAX_COORDINATE and apart; and, with
// `up`, an up direction that is finite, not zero and not parallel to the view.
String placement(AnimatedType<Pos> const& origin, AnimatedType<Pos> const& target);
String placement(AnimatedType<Pos> const& origin, AnimatedType<Pos> const& target, AnimatedType<Dir> const& up);

// A perspective camera's image axes at every key of the origin: finite, not zero and not parallel.
String imageAxes(CameraData const& data);

} // namespace Tessra::CameraChecks
