/*
 * Returns the moment this source was last compiled, not linked.
 */
#include "renderer/api/BuildInfo.h"

namespace Tessra {

char const* coreBuildDate() noexcept {
    return __DATE__;
}

char const* coreBuildTimestamp() noexcept {
    return __DATE__ " " __TIME__;
}

} // namespace Tessra
