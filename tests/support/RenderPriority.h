#pragma once

namespace Tessra::Testing {

// The settings line that runs a render's workers at the normal priority. Their default, the least
// urgent one (nice 19), yields to everything else the machine runs at the normal priority: beside
// a busy loop on every processor, or the programs of the other tests, a render at the default would
// wait for minutes. A test whose program renders whole frames (a fixed time, a slave's results, a
// table of configurations) gives them this line, which changes nothing of what it renders.
constexpr char const* NORMAL_PRIORITY = "int system.threadPriority = Normal\n";

} // namespace Tessra::Testing
