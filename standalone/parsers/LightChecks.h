#pragma once

#include "base/string/String.h"
#include "renderer/structs/Rgb.h"

// The light values that the scene and material parsers refuse because the light they give is too
// bright for the frame: radiance times the factors of a light path and of the frame's second
// moments would leave the float range and turn the image into not-a-number. Each check returns the
// message that names the value at fault, or an empty string when the value is usable.
namespace Tessra::LightChecks {

// The largest size of a light's colour channel or multiplier: a thousand times the sun's luminance
// in candela per square metre, and still so far below the float range that its square, times the
// factors of a path, stays finite.
constexpr float MAX_LIGHT_VALUE = 1e12f;

// A constant light colour (the environment's, an emission's, the sun's), named as `what` in the
// message: every channel finite and at most MAX_LIGHT_VALUE in size (negative colours take light
// away and are allowed).
String colour(char const* what, Rgb const& value);

// The largest sky multiplier. The sky model's radiance reaches a few tens at multiplier 1 (the
// sun's disc is the sun's own light) and a sky's light samples weigh it by up to about a thousand
// more, so at this bound its samples stay far inside the frame's range; a million times the
// model's daylight is beyond any real sky.
constexpr float MAX_SKY_MULTIPLIER = 1e6f;

// A light multiplier, named as `what`: finite and at most `bound` in size.
String multiplier(char const* what, float value, float bound);

} // namespace Tessra::LightChecks
