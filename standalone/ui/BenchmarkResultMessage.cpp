/*
 * Turns the text of a render report into the short message shown after a benchmark. The
 * two-argument builder asks the system for the processor's name and package count and passes the
 * finished line to the three-argument one, which parses the report and formats the values. Cutting
 * out the scene section is a separate step on the raw text, done without parsing it.
 */
#include "standalone/ui/BenchmarkResultMessage.h"

#include "base/string/StringUtils.h"
#include "base/system/SystemInfo.h"
#include "standalone/BenchmarkStats.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace Tessra {

namespace {

constexpr char const* SCENE_LABEL = "Knot Scene ";
constexpr int FREQUENCY_DECIMALS = 2;

// A count for display: negative, NaN and values beyond the type read as 0 rather than as whatever
// the conversion would make of them.
unsigned long long displayCount(double const value) {
    // Written as a negated comparison because NaN fails every comparison and so lands here too.
    // The upper test needs >=: with 64 bits the maximum, 2^64 - 1, rounds up to 2^64 as a double,
    // which is the first value that no longer fits.
    if (!(value >= 0.0) || value >= double(std::numeric_limits<unsigned long long>::max())) {
        return 0;
    }
    return static_cast<unsigned long long>(value);
}

unsigned long long displayCount(std::int64_t const value) {
    return value < 0 ? 0 : static_cast<unsigned long long>(value);
}

} // namespace

String processorText(String const& brand, int const packages) {
    if (packages < 2) {
        return brand;
    }
    return brand + String(" (x") + String(std::to_string(packages).c_str()) + String(")");
}

String makeBenchmarkResultMessage(String const& statsText, double const cpuSpeedGHz) {
    return makeBenchmarkResultMessage(statsText, cpuSpeedGHz,
                                      processorText(getCpuInfo(), getSystemProcessorInformation().packages));
}

String makeBenchmarkResultMessage(String const& statsText, double const cpuSpeedGHz, String const& processorLine) {
    BenchmarkStats const stats = BenchmarkStats::fromReport(statsText);
    // A NaN is not greater than zero either.
    String const frequency =
        cpuSpeedGHz > 0.0 ? Str::getFormatted(cpuSpeedGHz, FREQUENCY_DECIMALS) : String("Undetected");
    return String("Tessra 1.3 Benchmark Finished") + String("\n") + String(SCENE_LABEL) +
           Str::getFormatted(displayCount(stats.passes)) + String(" passes") + String("\n") + processorLine +
           String("\n Real CPU Frequency [GHz]: ") + frequency + String("\nRender Time: ") +
           Str::getTime(stats.renderTime < 0 ? 0 : stats.renderTime, ':', 0) + String(", Rays/sec: ") +
           Str::getFormatted(displayCount(stats.raysPerSecond));
}

String withoutSceneSection(String const& statsText) {
    static String const OPENING("<scene>");
    static String const CLOSING("</scene>");
    int const start = statsText.find(OPENING);
    int const end = statsText.find(CLOSING);
    // Both searches start at the beginning of the text, so a closing tag that stands before the
    // opening one leaves the text whole, even if another closing tag follows.
    if (start == String::nPos || end == String::nPos || end < start) {
        return statsText;
    }
    String result = statsText;
    // The count includes the closing tag: in "ab<scene>x</scene>cd" start is 2 and end is 10, so
    // 10 - 2 + 8 = 16 characters go and "abcd" remains.
    result.erase(start, end - start + CLOSING.length());
    return result;
}

} // namespace Tessra
