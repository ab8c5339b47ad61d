/*
 * Sizes OpenEXR's global thread pool once, in a static initialiser that concurrent first callers
 * wait on, then reports the pool's current count.
 */
#include "base/image/ExrThreads.h"

#include "base/thread/ThreadUtils.h"

#include <OpenEXR/ImfThreading.h>

#include <algorithm>

namespace Tessra::Detail {

int exrThreadCount() {
    static bool const sized = [] {
        Imf::setGlobalThreadCount(std::max(1, Utils::getLogicalProcessorCount()));
        return true;
    }();
    static_cast<void>(sized);
    return Imf::globalThreadCount();
}

} // namespace Tessra::Detail
