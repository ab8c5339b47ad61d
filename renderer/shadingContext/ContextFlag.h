#pragma once

#include <cstdint>

namespace Tessra {

// Path flags of a shading context, set by the tracers and copied from parent to child.
enum class ContextFlag : std::uint32_t {
    // The shading core takes no indirect light from a GI cache at this point: it path-traces.
    SKIP_GI_CACHES = 1u << 0,
    // Set while the environment is evaluated for an escaped ray: maps see an environment hit.
    ENVIRONMENT_EVALUATION = 1u << 27,
    // Set by the particle tracers on the contexts of paths traced from lights: refraction then
    // transports particles, not radiance.
    LIGHT_PATH = 1u << 29,
};

} // namespace Tessra
