#pragma once

namespace Tessra::Detail {

// The number of threads that OpenEXR reads and writes with: its global pool, sized on first use
// to the logical processors of the machine.
int exrThreadCount();

} // namespace Tessra::Detail
