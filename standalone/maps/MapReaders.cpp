/*
 * Converts element text to floats, integers, triples and booleans. Two scanners do the numeric
 * work: each moves a position through the text, stores a value and answers with a Scan, and the
 * readers above them count only NUMBER as success. The functions ending in Child look up a child
 * by name first and leave the caller's value alone when there is none, so whatever the caller
 * stored beforehand serves as the default.
 */
#include "standalone/maps/MapReaders.h"

#include "base/xml/XmlReaderNode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace Tessra {

namespace {

// The outcomes differ in what they leave in the value, which matters because some callers ignore
// the answer and keep that value.
enum class Scan {
    // A number was read and stored.
    NUMBER,
    // The text goes on with something that is no number; the value became 0.
    NO_NUMBER,
    // Only white space was left; the value is untouched.
    NOTHING,
    // A number beyond the range of the type; the value became the nearest limit.
    OUT_OF_RANGE,
};

bool isBlank(wchar_t const c) noexcept {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

bool isDigit(wchar_t const c) noexcept {
    return c >= L'0' && c <= L'9';
}

// A character that, following a number directly, makes the text no number.
bool continuesNumber(wchar_t c) noexcept {
    // Folds upper case so that one set of comparisons serves both cases. By this rule "1.5f" is no
    // number, while "1.5m" reads as 1.5 and leaves the m unread.
    if (c >= L'A' && c <= L'Z') {
        c = wchar_t(c - L'A' + L'a');
    }
    return (c >= L'a' && c <= L'f') || c == L'i' || c == L'n' || c == L'p' || c == L'x';
}

void skipBlanks(String const& text, int& pos) noexcept {
    while (pos < text.length() && isBlank(text[pos])) {
        ++pos;
    }
}

// Appends the digits at pos to `digits` and returns how many there were.
int takeDigits(String const& text, int& pos, std::string& digits) {
    int const start = pos;
    while (pos < text.length() && isDigit(text[pos])) {
        digits += char(text[pos] - L'0' + '0');
        ++pos;
    }
    return pos - start;
}

// The exponent's value, saturated far beyond any float's range.
long long saturatedExponent(std::string const& digits, bool const negative) noexcept {
    long long value = 0;
    for (char const c : digits) {
        // Clamping at every digit keeps the product far from overflowing, however many digits the
        // text has.
        value = std::min(value * 10 + (c - '0'), 1000000000LL);
    }
    return negative ? -value : value;
}

// Reads one float at pos, as a wide string stream's extraction does, and moves pos past it.
Scan scanFloat(String const& text, int& pos, float& value) {
    skipBlanks(text, pos);
    if (pos == text.length()) {
        return Scan::NOTHING;
    }
    std::string number;
    // Only a minus is carried over, since std::from_chars does not accept a leading plus.
    if (text[pos] == L'-' || text[pos] == L'+') {
        if (text[pos] == L'-') {
            number += '-';
        }
        ++pos;
    }
    std::string integerDigits;
    int const integerCount = takeDigits(text, pos, integerDigits);
    std::string fractionDigits;
    int fractionCount = 0;
    if (pos < text.length() && text[pos] == L'.') {
        ++pos;
        fractionCount = takeDigits(text, pos, fractionDigits);
    }
    // Digits on one side of the point are enough: ".5" and "5." are numbers, while "." and "-" are
    // not.
    if (integerCount + fractionCount == 0) {
        value = 0.f;
        return Scan::NO_NUMBER;
    }
    number += integerDigits.empty() ? std::string("0") : integerDigits;
    if (!fractionDigits.empty()) {
        number += '.' + fractionDigits;
    }
    long long exponent = 0;
    if (pos < text.length() && (text[pos] == L'e' || text[pos] == L'E')) {
        // Works on a copy of the position, so that the e is consumed only when digits follow. In
        // "2e+" the position stays at the e, and the check after this block then turns the text
        // down.
        int next = pos + 1;
        bool const negative = next < text.length() && text[next] == L'-';
        if (next < text.length() && (text[next] == L'-' || text[next] == L'+')) {
            ++next;
        }
        std::string exponentDigits;
        if (takeDigits(text, next, exponentDigits) > 0) {
            pos = next;
            exponent = saturatedExponent(exponentDigits, negative);
            number += 'e' + std::string(negative ? "-" : "") + exponentDigits;
        }
    }
    if (pos < text.length() && continuesNumber(text[pos])) {
        value = 0.f;
        return Scan::NO_NUMBER;
    }
    // Taken from the text rather than from the parsed value, which is not set when the conversion
    // is out of range. The string holds at least one digit by now.
    float const sign = number[0] == '-' ? -1.f : 1.f;
    double parsed = 0.;
    auto const [end, error] = std::from_chars(number.data(), number.data() + number.size(), parsed);
    if (error == std::errc::result_out_of_range) {
        // The decimal magnitude of the first non-zero digit tells overflow from underflow.
        std::string const digits = integerDigits + fractionDigits;
        std::size_t const firstNonZero = digits.find_first_not_of('0');
        // Counts the digits before the point, less the leading zeros, plus the exponent. "1e400"
        // gives 1 - 0 + 400 = 401 and becomes the largest float; "0.001e-400" gives 1 - 3 - 400 =
        // -402 and becomes 0, which still counts as a number.
        long long const magnitude = static_cast<long long>(integerDigits.size()) -
                                    static_cast<long long>(firstNonZero) + exponent;
        if (magnitude <= 0) {
            value = sign * 0.f;
            return Scan::NUMBER;
        }
        value = sign * std::numeric_limits<float>::max();
        return Scan::OUT_OF_RANGE;
    }
    float const result = static_cast<float>(parsed);
    // Catches values that fit a double but not a float, such as 1e39.
    if (std::isinf(result)) {
        value = sign * std::numeric_limits<float>::max();
        return Scan::OUT_OF_RANGE;
    }
    value = result;
    return Scan::NUMBER;
}

Scan scanInteger(String const& text, int& pos, std::int32_t& value) {
    skipBlanks(text, pos);
    if (pos == text.length()) {
        return Scan::NOTHING;
    }
    bool const negative = text[pos] == L'-';
    if (text[pos] == L'-' || text[pos] == L'+') {
        ++pos;
    }
    // Lies beyond both ends of the 32-bit range, so a clamped magnitude still fails the checks
    // below: "5000000000" is held at 4294967296 and ends as 2147483647. The magnitude itself
    // cannot overflow.
    constexpr long long LIMIT = 1LL << 32;
    long long magnitude = 0;
    int const start = pos;
    while (pos < text.length() && isDigit(text[pos])) {
        magnitude = std::min(magnitude * 10 + (text[pos] - L'0'), LIMIT);
        ++pos;
    }
    // A point does not continue a number here, so "12.5" reads as 12 and leaves ".5" unread.
    if (pos == start || (pos < text.length() && continuesNumber(text[pos]))) {
        value = 0;
        return Scan::NO_NUMBER;
    }
    long long const signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<std::int32_t>::max()) {
        value = std::numeric_limits<std::int32_t>::max();
        return Scan::OUT_OF_RANGE;
    }
    if (signedValue < std::numeric_limits<std::int32_t>::min()) {
        value = std::numeric_limits<std::int32_t>::min();
        return Scan::OUT_OF_RANGE;
    }
    value = static_cast<std::int32_t>(signedValue);
    return Scan::NUMBER;
}

bool equalsIgnoringCase(String const& text, wchar_t const* word) noexcept {
    return Detail::equalsIgnoringAsciiCase(text, word);
}

} // namespace

// Text after the first number is ignored, so "1.5 2" gives 1.5. The value may have changed even
// when the answer is false: to 0 for text that is no number, or to the nearest limit.
bool parseFloat(String const& text, float& value) {
    int pos = 0;
    return scanFloat(text, pos, value) == Scan::NUMBER;
}

// The three scans share one position and stop at the first that fails. "1 2" sets x and y and
// leaves z as it was; "1,2,3" sets x to 1 and y to 0 and leaves z, because a comma is no
// separator.
void readFloat3(String const& text, float& x, float& y, float& z) {
    int pos = 0;
    for (float* const component : {&x, &y, &z}) {
        if (scanFloat(text, pos, *component) != Scan::NUMBER) {
            return;
        }
    }
}

void readFloat3(String const& text, Rgb& value) {
    readFloat3(text, value.r, value.g, value.b);
}

void readFloat3(String const& text, Dir& value) {
    readFloat3(text, value.x, value.y, value.z);
}

// A minus sign is accepted, so "-3" gives -3 and true.
bool readUnsigned(String const& text, std::int32_t& value) {
    int pos = 0;
    return scanInteger(text, pos, value) == Scan::NUMBER;
}

// The whole text must match: anything else, including a word with blanks around it, leaves the
// value as it was.
void readBool(String const& text, bool& value) {
    if (equalsIgnoringCase(text, L"true") || text == "1") {
        value = true;
    } else if (equalsIgnoringCase(text, L"false") || text == "0") {
        value = false;
    }
}

// Each word is followed by a comma and a blank, the last one too: u and v give "'u', 'v', ". No
// words give an empty string.
String listAllowedValues(Array<String> const& words) {
    String list;
    for (String const& word : words) {
        list += "'" + word + "', ";
    }
    return list;
}

// The result of parseFloat is dropped, so the caller cannot tell an absent child from an
// unreadable one, except that text which is no number stores 0.
void readFloatChild(XmlReaderNode const& element, String const& name, float& value) {
    if (XmlReaderNode const* const child = element.getChild(name)) {
        parseFloat(child->getValue(), value);
    }
}

void readFloat3Child(XmlReaderNode const& element, String const& name, Rgb& value) {
    if (XmlReaderNode const* const child = element.getChild(name)) {
        readFloat3(child->getValue(), value);
    }
}

void readFloat3Child(XmlReaderNode const& element, String const& name, Dir& value) {
    if (XmlReaderNode const* const child = element.getChild(name)) {
        readFloat3(child->getValue(), value);
    }
}

void readBoolChild(XmlReaderNode const& element, String const& name, bool& value) {
    if (XmlReaderNode const* const child = element.getChild(name)) {
        readBool(child->getValue(), value);
    }
}

// Like the float version, but numbers outside the 32-bit range are stored as the nearest limit.
void readUnsignedChild(XmlReaderNode const& element, String const& name, std::int32_t& value) {
    if (XmlReaderNode const* const child = element.getChild(name)) {
        readUnsigned(child->getValue(), value);
    }
}

} // namespace Tessra
