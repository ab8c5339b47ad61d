#pragma once

#include "base/string/String.h"

namespace Tessra {

// The processor line of the result message: the brand text, followed by " (xN)" when the machine
// has N >= 2 processor packages.
String processorText(String const& brand, int packages);

// The five lines that the benchmark result dialog shows and copies, from the render report (its
// scene section may be removed) and the measured processor frequency in GHz (0 or less, or NaN:
// not measured, shown as "Undetected"):
//   Tessra 1.3 Benchmark Finished
//   Knot Scene <passes> passes
//   <processorText of this machine>
//    Real CPU Frequency [GHz]: <frequency>
//   Render Time: <h:mm:ss>, Rays/sec: <rays per second>
// Values the report lacks, and every value of a text that is not XML, read as 0. No line feed at
// the end. Numbers follow the user's locale as Str::getFormatted writes them.
String makeBenchmarkResultMessage(String const& statsText, double cpuSpeedGHz);
// The same with the processor line given.
String makeBenchmarkResultMessage(String const& statsText, double cpuSpeedGHz, String const& processorLine);

// The report text without its scene section: from the first "<scene>" through the first
// "</scene>", when that stands after it; otherwise the text whole.
String withoutSceneSection(String const& statsText);

} // namespace Tessra
