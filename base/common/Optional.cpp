/*
 * Keeps the throw, and the Exception header, out of the Optional templates.
 */
#include "base/common/Optional.h"

#include "base/common/Exception.h"

namespace Tessra::Detail {

void throwBadOptionalAccess() {
    throw Exception("bad_optional_access");
}

} // namespace Tessra::Detail
