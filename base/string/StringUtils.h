#pragma once

#include "base/common/Flags.h"
#include "base/string/String.h"
#include "base/string/ToStr.h"

#include <ctime>

namespace Tessra {

// What Str::getTimestamp writes.
enum class TimestampFormat : unsigned {
    DATE = 1,
    TIME = 2,
};
TESSRA_FLAGS_OPERATORS(TimestampFormat)

// Texts shown to users and written into the system's files: time stamps, durations, numbers,
// safe file names, render-pass progress, and the quoted export form of texts with its reader.
namespace Str {

// The current local date ("2016-03-07") and/or time ("14:05:09"), separated by one space.
String getTimestamp(Flags<TimestampFormat> format);

// The date of a broken-down time as year-month-day, month and day with two digits.
String getIsoDate(tm const& time);

// A duration as hours (not wrapped at 24), minutes and seconds joined by `separator`, followed by
// the locale's decimal point and `decimals` truncated digits of the second when decimals > 0.
String getTime(long long milliseconds, char separator, int decimals);

// A number in fixed notation with exactly `decimals` decimals, halves rounded away from zero.
String getFormatted(double value, int decimals);

// A count with the locale's thousands separator between groups of three digits; counts of
// 100000000 and more are written in whole millions followed by " M".
String getFormatted(unsigned long long value);

// A name that is safe as one file-name component: "." and ".." become "_" and "__"; every
// asterisk, double quote, slash, backslash, '[', ']', ':', ';', '|', '=', ',' and newline becomes '_'.
String escapeFilename(String const& name);

// The progress text of a render pass counted from 0 ("Pass 5/10", "Rendering pass 5",
// "Rendering initial pass").
String getRenderPassMessage(int pass, int passLimit);

// The export form of a text: unchanged when it holds no tab, space or double quote; otherwise
// between double quotes with a backslash before every double quote inside.
String getExportString(String const& text);

[[noreturn]] void throwReadExportedStringException(String const& message);

// Reads one text in the export form from a wide input stream. Leading tabs and spaces are skipped.
// An unquoted text ends before a tab, newline, carriage return or space, or at the end of the
// stream. A quoted text ends at the first double quote that does not follow a backslash; a
// backslash before a double quote is dropped, any other backslash stays. A quoted text whose own
// last character is a backslash is written with that backslash right before the closing quote:
// when the stream ends with no unescaped closing quote, the last escaped quote read is taken as
// the closing one and its backslash kept. Without any closing quote the text is malformed.
template <typename Stream>
String readExportedString(Stream& in) {
    using Traits = typename Stream::traits_type;
    auto const isEnd = [](typename Traits::int_type c) { return Traits::eq_int_type(c, Traits::eof()); };

    auto next = in.peek();
    while (!isEnd(next) && (next == L'\t' || next == L' ')) {
        in.get();
        next = in.peek();
    }
    bool const quoted = !isEnd(next) && next == L'"';
    if (quoted) {
        in.get();
    }

    String text;
    bool afterBackslash = false;
    int lastEscapedQuote = -1;
    while (true) {
        next = in.peek();
        if (isEnd(next)) {
            if (!quoted) {
                break;
            }
            if (lastEscapedQuote < 0) {
                throwReadExportedStringException("Incorrectly escaped string");
            }
            text.erase(lastEscapedQuote, String::nPos);
            text += L'\\';
            break;
        }
        wchar_t const c = Traits::to_char_type(next);
        if (quoted && c == L'"') {
            in.get();
            if (!afterBackslash) {
                break;
            }
            text.erase(text.length() - 1, 1);
            lastEscapedQuote = text.length();
            text += c;
            afterBackslash = false;
            continue;
        }
        if (!quoted && (c == L'\t' || c == L'\n' || c == L'\r' || c == L' ')) {
            break;
        }
        in.get();
        text += c;
        afterBackslash = c == L'\\';
    }
    return text;
}

// The first of name, name-0, name-1, ... that the ordered set `used` does not hold.
template <typename Set>
String createUniqueName(String const& name, Set const& used) {
    String candidate = name;
    for (int counter = 0; used.find(candidate) != used.end(); ++counter) {
        candidate = name + "-" + toStr(counter);
    }
    return candidate;
}

} // namespace Str

} // namespace Tessra
