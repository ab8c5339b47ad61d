#pragma once

#include <ostream>

namespace Tessra {

// The command-line help, from the empty line that opens it to the empty line that closes it.
char const* usageText() noexcept;

// The banner (version, build date, colour space) followed by the command-line help.
void printUsage(std::ostream& out);

// "-drHelp": the options of distributed rendering, one paragraph each.
char const* drHelpText() noexcept;
// "-confHelp": every registered setting, in registration order, with its type, default and, for
// ints and floats, its limits.
void printSettingsList(std::ostream& out);

} // namespace Tessra
