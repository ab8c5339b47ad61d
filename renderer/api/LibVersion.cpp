/*
 * Keeps the version text in one function, which the host-facing query also returns.
 */
#include "renderer/api/LibVersion.h"

#include "renderer/api/ICore.h"

namespace Tessra {

char const* coreLibVersion() noexcept {
    return "1.0 DailyBuild Dec 13 2026";
}

String ICore::getLibVersion() {
    return coreLibVersion();
}

} // namespace Tessra
