#pragma once

#include <cstdint>

namespace Tessra {

// Path flags of a shading context, set by the tracers and copied from parent to child.
enum class ContextFlag : std::uint32_t {
    // Set while the environment is evaluated for an escaped ray: maps see an environment hit.
    ENVIRONMENT_EVALUATION = 1u << 27,
};

} // namespace Tessra
