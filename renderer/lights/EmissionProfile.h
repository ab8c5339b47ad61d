#pragma once

#include "renderer/structs/Dir.h"

namespace Tessra {

// What an emission profile gives for one leaving direction: the radiance factor (it multiplies the
// light's emission colour) and the density per unit solid angle with which the profile emits that
// direction. Nothing is emitted unless the density is greater than 0.
struct ProfileValue {
    float factor = 0.f;
    float density = 0.f;
};

// A leaving direction drawn from a profile with its factor and density.
struct ProfileDraw {
    Dir direction;
    float factor = 0.f;
    float density = 0.f;
};

} // namespace Tessra
