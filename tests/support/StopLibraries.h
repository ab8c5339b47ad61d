#pragma once

#include "base/Lib.h"
#include "renderer/api/ICore.h"

namespace Tessra::Testing {

// Stops the core's library and the base library under it, however many starts a test left behind:
// the end of a test of the libraries' start and stop.
inline void stopLibraries() {
    while (Lib::isStarted()) {
        ICore::shutdownLib();
        if (Lib::isStarted()) {
            Lib::shutdown();
        }
    }
}

} // namespace Tessra::Testing
