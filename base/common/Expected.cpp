/*
 * Throws the Exception for reading the wrong side of an Expected; wantedValue is the side asked
 * for.
 */
#include "base/common/Expected.h"

#include "base/common/Exception.h"

namespace Tessra::Detail {

void throwBadExpectedAccess(bool const wantedValue) {
    throw Exception(wantedValue ? "bad_expected_access: the Expected holds an error"
                                : "bad_expected_access: the Expected holds a value");
}

} // namespace Tessra::Detail
