/*
 * Ties GoogleTest's environment hooks to the base library's paired startup and shutdown.
 */
#include "tests/support/StartedLibrary.h"

#include "base/Lib.h"

namespace Tessra::Testing {

void StartedLibrary::SetUp() {
    Lib::startup();
}

void StartedLibrary::TearDown() {
    Lib::shutdown();
}

} // namespace Tessra::Testing
