/*
 * Hands out the version text as a literal callers must not free.
 */
#include "renderer/core/LibVersion.h"

namespace Tessra {

char const* coreLibVersion() noexcept {
    return "1.0 DailyBuild Dec 13 2026";
}

} // namespace Tessra
