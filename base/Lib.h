#pragma once

namespace Tessra {

// Start and stop of the base library's services: the platform layer, the assertion machinery,
// the global task scheduler and the UI toolkit. Both are counted, so that several users of the
// library can each start and stop it; only the first start-up and the matching last shutdown do
// the work. Call both on the main thread, which the UI toolkit requires.
namespace Lib {

// Counts one start-up; the first one starts the services. Returns true.
bool startup();
// Counts one shutdown; the one that matches the last outstanding start-up stops the services.
// A shutdown without an outstanding start-up does nothing.
void shutdown();
// True while start-ups outnumber shutdowns.
bool isStarted();

} // namespace Lib

} // namespace Tessra
