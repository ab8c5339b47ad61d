/*
 * Turns a format text with %-codes into the stamp written for a render. The expansion walks the
 * format once from left to right, copying plain characters and handing each % to a decoder, which
 * consumes one letter, or two for the progress and scene groups. Values come from the live
 * statistics, the session's texts and the machine at the moment of the call, so two calls during a
 * render can differ. One code that cannot be decoded replaces the whole stamp by the error text.
 */
#include "renderer/stats/RenderStamp.h"

#include "base/string/StringUtils.h"
#include "base/string/ToStr.h"
#include "base/system/SystemInfo.h"
#include "renderer/api/BuildInfo.h"
#include "renderer/api/IStats.h"
#include "renderer/stats/Stats.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <limits>

namespace Tessra {

namespace {

// The punctuation that escaped texts keep.
bool isKeptPunctuation(wchar_t const c) noexcept {
    static constexpr wchar_t KEPT[] = L"-_,.;";
    for (wchar_t const kept : KEPT) {
        // The array also holds the string's terminating zero, which must not count as kept
        // punctuation.
        if (kept != 0 && c == kept) {
            return true;
        }
    }
    return false;
}

bool isLetterOrDigit(wchar_t const c) noexcept {
    // The narrow classifier is defined for this range only; other characters go to the wide one,
    // whose answer depends on the current C locale.
    if (c >= 0 && c <= 127) {
        return std::isalnum(int(c)) != 0;
    }
    return std::iswalnum(wint_t(c)) != 0;
}

String printed(char const* const format, double const value) {
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return String(text);
}

std::int64_t milliseconds(IStats const& stats, RenderPhase const phase) {
    return stats.getRenderPhaseTime(phase);
}

// Rays per second over the light precomputation, both GI phases and the render.
String raysPerSecond(IStats const& stats) {
    std::int64_t const time = milliseconds(stats, RenderPhase::LIGHT_PRECOMPUTE) +
                              milliseconds(stats, RenderPhase::SECONDARY_GI) +
                              milliseconds(stats, RenderPhase::PRIMARY_GI) + milliseconds(stats, RenderPhase::RENDERING);
    // A time of 0 ms counts as 1 ms, which avoids a division by zero. For example, 3,000,000 rays
    // in 1,500 ms give 2,000,000 rays per second.
    float const divisor = time > 1 ? float(time) : 1.f;
    float const rate = float(stats.getStatistic(Statistic::RAYS)) * 1000.f / divisor;
    // The largest 64-bit signed integer has no exact float and rounds up to 2^63, so the
    // comparison must be >=: a rate equal to this bound would already overflow the integer
    // conversion.
    constexpr float LARGEST = float(std::numeric_limits<std::int64_t>::max());
    std::uint64_t const whole = rate >= LARGEST ? std::uint64_t(std::numeric_limits<std::int64_t>::max())
                                                : std::uint64_t(std::int64_t(rate));
    return Str::getFormatted(static_cast<unsigned long long>(whole));
}

String raysPerSample(IStats const& stats) {
    std::uint64_t const samples = stats.getStatistic(Statistic::SAMPLES);
    if (samples == 0) {
        return String("-");
    }
    // Two significant digits, not two decimals: 3.456 prints as 3.5, and 123 prints as 1.2e+02.
    return printed("%.2g", double(float(stats.getStatistic(Statistic::RAYS)) / float(samples)));
}

String noiseEstimate(IStats const& stats) {
    std::uint64_t const estimate = stats.getStatistic(Statistic::NOISE_ESTIMATE);
    // The marker for a missing estimate has to be tested before the scaling, or it would print as
    // a number. Real estimates are stored in tenths, so 57 prints as 5.7.
    if (estimate == NO_NOISE_ESTIMATE) {
        return String("N/A");
    }
    return printed("%.1f", double(float(estimate) / 10.f));
}

String grouped(IStats const& stats, Statistic const id) {
    return Str::getFormatted(static_cast<unsigned long long>(stats.getStatistic(id)));
}

String processorName() {
    String name = getCpuInfo();
    int const packages = getSystemProcessorInformation().packages;
    // The count is appended from two packages up, as in " x2"; a single processor shows its bare
    // name.
    if (packages >= 2) {
        name += String(" x") + toStr(packages);
    }
    return name;
}

// The second letter of a %p code: the progress of the render.
bool expandProgressCode(IStats const& stats, wchar_t const second, bool const escape, String& value) {
    switch (second) {
    case L'e':
        value = noiseEstimate(stats);
        return true;
    case L'p':
        value = toStr(static_cast<unsigned long long>(stats.getStatistic(Statistic::PASSES)));
        return true;
    case L'r':
        value = raysPerSecond(stats);
        return true;
    case L's':
        value = raysPerSample(stats);
        return true;
    case L't':
        // A colon is not among the characters that escaped texts keep, so the separator is chosen
        // here instead of passing the time through escapeString.
        value = Str::getTime(stats.getTotalRenderTime(), escape ? '-' : ':', 0);
        return true;
    default:
        return false;
    }
}

// The second letter of a %s code: the size of the scene.
bool expandSceneCode(IStats const& stats, wchar_t const second, String& value) {
    switch (second) {
    case L'i':
        value = grouped(stats, Statistic::PRIMITIVES_INSTANCED);
        return true;
    case L'l':
        value = grouped(stats, Statistic::AREA_LIGHTS);
        return true;
    case L'o':
        value = grouped(stats, Statistic::INSTANCES);
        return true;
    case L'p':
        value = grouped(stats, Statistic::PORTALS);
        return true;
    case L'u':
        value = grouped(stats, Statistic::PRIMITIVES_UNIQUE);
        return true;
    default:
        return false;
    }
}

// The value of the code at `format[at]` (after the '%'); advances `at` past the code. Returns
// false for an unknown or incomplete code.
bool expandCode(IStats const& stats, ICore::AdditionalInfo const& info, String const& format, bool const escape,
                int& at, String& value) {
    // Reached when the format ends in a bare %, as in "100%"; the caller then returns the error
    // text.
    if (at >= format.length()) {
        return false;
    }
    wchar_t const letter = format[at++];
    switch (letter) {
    case L'b':
        value = String(coreBuildDate());
        return true;
    case L'c':
        value = escapeString(processorName(), escape);
        return true;
    case L'd':
        value = Str::getTimestamp(TimestampFormat::DATE | TimestampFormat::TIME);
        return true;
    case L'f':
        value = escapeString(info.sceneFile.genericStr(), escape);
        return true;
    case L'h':
        value = Str::getTimestamp(TimestampFormat::TIME);
        return true;
    case L'i':
        value = escapeString(getComputerName(), escape);
        return true;
    case L'n':
        value = escapeString(info.frame, escape);
        return true;
    case L'o':
        value = escapeString(info.outputFile.genericStr(), escape);
        return true;
    case L'v':
        value = escapeString(info.camera, escape);
        return true;
    // These two letters open a group and need a second letter, read below.
    case L'p':
    case L's':
        break;
    default:
        return false;
    }
    if (at >= format.length()) {
        return false;
    }
    wchar_t const second = format[at++];
    // On an unknown second letter both helpers return false and leave `value` untouched, though
    // `at` has already moved past the code.
    return letter == L'p' ? expandProgressCode(stats, second, escape, value) : expandSceneCode(stats, second, value);
}

} // namespace

// Works on its own copy of the text and replaces characters one for one, so the length stays the
// same: "Cam 01/a" becomes "Cam_01_a".
String escapeString(String text, bool const escape) {
    if (!escape) {
        return text;
    }
    for (int i = 0; i < text.length(); ++i) {
        if (!isLetterOrDigit(text[i]) && !isKeptPunctuation(text[i])) {
            text[i] = L'_';
        }
    }
    return text;
}

String expandRenderStamp(IStats const& stats, ICore::AdditionalInfo const& info, String const& format,
                         bool const escape) {
    String result;
    // The loop has no step of its own: `at` moves past the character read here, and expandCode
    // moves it past the letters of a code.
    for (int at = 0; at < format.length();) {
        wchar_t const c = format[at++];
        if (c != L'%') {
            result += c;
            continue;
        }
        String value;
        // A doubled %% is an unknown code too, so a format has no way to produce a literal percent
        // sign.
        if (!expandCode(stats, info, format, escape, at, value)) {
            return String(RENDER_STAMP_FORMAT_ERROR);
        }
        // The value is appended without being scanned again, so a % inside a camera or file name
        // stays plain text.
        result += value;
    }
    // This happens for an empty format, and also when the codes expand to empty texts, such as a
    // frame text that is not set.
    if (result.isEmpty()) {
        return String(" ");
    }
    return result;
}

String Stats::getRenderStamp(String const& format, bool const escape) const {
    return expandRenderStamp(*this, mAdditionalInfo, format, escape);
}

} // namespace Tessra
