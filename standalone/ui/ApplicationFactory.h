#pragma once

namespace Tessra {

// Makes the program's wxWidgets application object the one wxWidgets creates when the core
// library starts, replacing the core's own. Returns true so that a static initialiser can call it.
bool registerApplicationFactory();

} // namespace Tessra
