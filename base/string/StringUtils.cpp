/*
 * Formats dates, durations, numbers, file names and progress messages as text. Numbers written
 * through TextStream use the classic locale, so the global locale cannot change them; where the
 * user's own separators are wanted, getTime and the integer getFormatted insert them explicitly.
 * The functions keep no state between calls apart from the constant list of forbidden characters
 * and the cached locale characters.
 */
#include "base/string/StringUtils.h"

#include "base/common/Exception.h"
#include "base/string/LocaleCharacters.h"

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>

namespace Tessra::Str {

namespace {

// A wide stream that writes numbers in the classic format, whatever the global locale is.
class TextStream {
public:
    // A global locale with digit grouping could otherwise put a separator into a year.
    TextStream() { mStream.imbue(std::locale::classic()); }

    std::wostringstream& operator*() { return mStream; }
    String text() const { return String(mStream.str().c_str()); }

private:
    std::wostringstream mStream;
};

constexpr unsigned long long MILLISECONDS_PER_HOUR = 3600000;
constexpr unsigned long long MILLISECONDS_PER_MINUTE = 60000;
constexpr unsigned long long MILLISECONDS_PER_SECOND = 1000;
constexpr unsigned long long MILLIONS_FROM = 100000000;

} // namespace

String getIsoDate(tm const& time) {
    // tm counts years from 1900 and months from 0, so tm_mon 2 prints "03". The width applies to
    // one output only and is set again for each field, while the fill character stays.
    TextStream stream;
    *stream << std::right << std::setfill(L'0') << (time.tm_year + 1900) << L'-' << std::setw(2) << (time.tm_mon + 1)
            << L'-' << std::setw(2) << time.tm_mday;
    return stream.text();
}

String getTimestamp(Flags<TimestampFormat> format) {
    time_t const now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);

    // With neither flag set the result is the empty text; the space appears only between two
    // parts.
    bool const date = format.has(TimestampFormat::DATE);
    bool const clock = format.has(TimestampFormat::TIME);
    TextStream stream;
    if (date) {
        *stream << getIsoDate(local).wideStr();
    }
    if (date && clock) {
        *stream << L' ';
    }
    if (clock) {
        *stream << std::right << std::setfill(L'0') << std::setw(2) << local.tm_hour << L':' << std::setw(2)
                << local.tm_min << L':' << std::setw(2) << local.tm_sec;
    }
    return stream.text();
}

String getTime(long long milliseconds, char separator, int decimals) {
    TextStream stream;
    // The magnitude as unsigned, so that the most negative value has one too.
    unsigned long long value = static_cast<unsigned long long>(milliseconds);
    if (milliseconds < 0) {
        *stream << L'-';
        // Unsigned subtraction wraps, turning the converted -1500 back into 1500.
        value = 0ull - value;
    }
    // Hours are not wrapped at 24 and have no padding. Example: 3725042 with ':' and 2 decimals
    // gives "1:02:05", the locale's decimal point, then "04".
    wchar_t const sep = static_cast<wchar_t>(static_cast<unsigned char>(separator));
    *stream << value / MILLISECONDS_PER_HOUR << sep << std::right << std::setfill(L'0') << std::setw(2)
            << (value / MILLISECONDS_PER_MINUTE) % 60 << sep << std::setw(2) << (value / MILLISECONDS_PER_SECOND) % 60;
    if (decimals > 0) {
        *stream << Utils::decimalPointCharacter();
        // Truncated digits of the fraction; the small offset keeps exact milliseconds from
        // falling just below their value in float.
        float fraction = static_cast<float>(value % MILLISECONDS_PER_SECOND) / 1000.0f + 0.00001f;
        for (int i = 0; i < decimals; ++i) {
            fraction *= 10.0f;
            // Each round moves one digit in front of the point, writes it and subtracts it, so
            // later digits are cut off and never rounded up into the seconds.
            int const digit = static_cast<int>(fraction);
            *stream << static_cast<wchar_t>(L'0' + digit);
            fraction -= static_cast<float>(digit);
        }
    }
    return stream.text();
}

String getFormatted(double value, int decimals) {
    TextStream stream;
    // Rounding first sends halves away from zero, so 2.5 with 0 decimals gives "3", where the
    // stream alone could give "2". The decimal point is '.' in any locale.
    double const scale = std::pow(10.0, decimals);
    *stream << std::fixed << std::setprecision(decimals) << std::round(value * scale) / scale;
    return stream.text();
}

String getFormatted(unsigned long long value) {
    // From 100000000 on only whole millions are shown, cut and not rounded: 123456789 gives "123
    // M", while 99999999 keeps all its digits.
    unsigned long long n = value < MILLIONS_FROM ? value : value / 1000000;
    wchar_t const separator = Utils::thousandsSeparatorCharacter();
    std::wstring reversed;
    int digits = 0;
    // Digits come out lowest first, with a separator before each further group of three, and are
    // reversed below. The body runs at least once so that 0 prints "0".
    do {
        if (digits > 0 && digits % 3 == 0) {
            reversed.push_back(separator);
        }
        reversed.push_back(static_cast<wchar_t>(L'0' + n % 10));
        n /= 10;
        ++digits;
    } while (n > 0);
    String result(std::wstring(reversed.rbegin(), reversed.rend()).c_str());
    if (value >= MILLIONS_FROM) {
        result += String(" M");
    }
    return result;
}

String escapeFilename(String const& name) {
    static String const forbidden(L"*\"/\\[]:;|=,\n");
    // These two names mean the current and the parent directory, and the character list below
    // would let them through.
    if (name == String(".")) {
        return String("_");
    }
    if (name == String("..")) {
        return String("__");
    }
    String result(name);
    for (int i = 0; i < result.length(); ++i) {
        for (int k = 0; k < forbidden.length(); ++k) {
            if (result[i] == forbidden[k]) {
                result[i] = L'_';
                break;
            }
        }
    }
    return result;
}

String getRenderPassMessage(int pass, int passLimit) {
    if (passLimit > 0) {
        // Passes count from 0 but are shown from 1: pass 0 of 10 gives "Pass 1/10". A limit of 0
        // or less counts as no limit.
        return String("Pass ") + toStr(pass + 1) + "/" + toStr(passLimit);
    }
    if (pass != 0) {
        return String("Rendering pass ") + toStr(pass + 1);
    }
    return String("Rendering initial pass");
}

String getExportString(String const& text) {
    bool needsQuotes = false;
    for (int i = 0; i < text.length() && !needsQuotes; ++i) {
        needsQuotes = text[i] == L'\t' || text[i] == L' ' || text[i] == L'"';
    }
    if (!needsQuotes) {
        return text;
    }
    String escaped(text);
    // Inner quotes are escaped before the outer ones are added, which would otherwise be escaped
    // too. The text say "hi" becomes "say \"hi\"".
    escaped.replaceAll(String("\""), String("\\\""));
    return escaped.quoted();
}

void throwReadExportedStringException(String const& message) {
    throw Exception(message);
}

} // namespace Tessra::Str
