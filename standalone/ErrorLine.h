#pragma once

#include <exception>
#include <string>

namespace Tessra {

// The line that tells the error ending a run, in the error's own UTF-8 bytes: "ERROR: " and the
// error's text; memory that ran out is told as what needs it. The program writes it on the
// standard error, and a run whose log is open appends it to the log too.
std::string errorLine(std::exception const& error);

} // namespace Tessra
