/*
 * Keeps text as one code point per unit in mUnits and converts it to and from UTF-8, UTF-16 and an
 * 8-bit mirror. Code that changes the length in place ends in afterUpdate, which puts a zero just
 * behind the last unit so that wideStr can hand out the block itself. Bulk appends go through
 * appendUnits, and larger edits such as trim and replaceAll build a new text and move it in. The
 * mirror is stale after a change until buildAscii rewrites it, which asciiStr does on each call
 * for a text that is not empty.
 */
#include "base/string/String.h"

#include <cctype>
#include <cstring>
#include <cstdint>
#include <cwchar>
#include <new>

namespace Tessra {

namespace {

constexpr char32_t MAX_CODE_POINT = 0x10FFFF;

bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

bool isScalarValue(wchar_t unit) {
    // Code units compare as signed values: a negative one is no code point either.
    return unit >= 0 && char32_t(unit) <= MAX_CODE_POINT && !isSurrogate(char32_t(unit));
}

// Decodes strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) into `out`,
// which has room for one unit per byte, or only checks it when `out` is null. Returns the number
// of code points, or -1 when the bytes are not valid UTF-8.
int decodeUtf8(unsigned char const* bytes, int byteCount, wchar_t* out) {
    int count = 0;
    int i = 0;
    while (i < byteCount) {
        unsigned const lead = bytes[i];
        int extra;
        char32_t c;
        char32_t minimum;
        if (lead < 0x80) {
            if (out) {
                out[count] = wchar_t(lead);
            }
            ++count;
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            c = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            c = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            c = lead & 0x07;
            minimum = 0x10000;
        } else {
            // Continuation bytes (0x80 to 0xBF) in lead position and bytes from 0xF8 up end here.
            return -1;
        }
        // The sequence takes extra + 1 bytes, so this keeps the loop below inside the input: with
        // lead 0xE2 and 2 bytes left, 2 <= 2 fails.
        if (byteCount - i <= extra) {
            return -1;
        }
        for (int k = 1; k <= extra; ++k) {
            unsigned const next = bytes[i + k];
            if ((next & 0xC0) != 0x80) {
                return -1;
            }
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            c = (c << 6) | (next & 0x3F);
        }
        // The minimum catches overlong forms: C0 AF decodes to 0x2F, which is below 0x80 and would
        // have fitted in one byte.
        if (c < minimum || c > MAX_CODE_POINT || isSurrogate(c)) {
            return -1;
        }
        if (out) {
            out[count] = wchar_t(c);
        }
        ++count;
        i += extra + 1;
    }
    return count;
}

// Writes the UTF-8 form of one scalar value; returns the number of bytes written (1 to 4).
int encodeUtf8(char32_t c, unsigned char* out) {
    // The ranges must match the byte counts that toNative adds up beforehand, since nothing here
    // checks the room in `out`. The caller has already ruled out surrogates and values that are
    // too large. Example: 0xE9 gives C3 A9.
    if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
}

bool isTrimmed(wchar_t unit) {
    // The set removed by trim(), in its documented order.
    static constexpr wchar_t TO_REMOVE[] = {L'\n', L'\t', L'\v', L'\f', L'\r', L' '};
    for (wchar_t const r : TO_REMOVE) {
        if (unit == r) {
            return true;
        }
    }
    return false;
}

bool isIdentifierUnit(wchar_t unit) {
    return (unit >= L'a' && unit <= L'z') || (unit >= L'A' && unit <= L'Z') || (unit >= L'0' && unit <= L'9') ||
           unit == L'_';
}

} // namespace

String::String(char const* text) {
    if (!text) {
        return;
    }
    int const count = int(std::strlen(text));
    if (count == 0) {
        return;
    }
    // The extra unit leaves room for the zero that afterUpdate pushes, so the block need not grow
    // a second time.
    mUnits.reserve(count + 1);
    mUnits.setSize(count);
    for (int i = 0; i < count; ++i) {
        // Without the step through unsigned char, a byte such as 0xE9 would become a negative unit
        // where char is signed.
        mUnits[i] = wchar_t(static_cast<unsigned char>(text[i]));
    }
    afterUpdate();
}

String::String(wchar_t const* text) {
    if (text) {
        appendUnits(text, int(std::wcslen(text)));
    }
}

// The terminator lies beyond the counted units, so it is written anew instead of being expected
// from the copy. The mirror is not copied, because it is rebuilt on demand.
String::String(String const& other) : mUnits(other.mUnits) {
    afterUpdate();
}

// Moves take the mirror along with the code units, so both texts keep their invariants without
// allocating.
String::String(String&& other) noexcept {
    // The members start out empty, so the swap leaves `other` as a valid empty text.
    mUnits.swap(other.mUnits);
    mAscii.swap(other.mAscii);
}

String& String::operator=(String const& other) {
    if (this != &other) {
        mUnits = other.mUnits;
        afterUpdate();
    }
    return *this;
}

// The old text of this object passes to `other` and is released with it.
String& String::operator=(String&& other) noexcept {
    mUnits.swap(other.mUnits);
    mAscii.swap(other.mAscii);
    return *this;
}

String String::fromUtf8(char const* text) {
    String result;
    if (!text || !*text) {
        return result;
    }
    // Never more code points than bytes: decode straight into the text's own block.
    int const byteCount = int(std::strlen(text));
    result.mUnits.reserve(byteCount + 1);
    // The units are written behind the size, which stays 0 until the count is known. Invalid input
    // therefore drops the whole buffer, and no partly decoded text gets out.
    int const count = decodeUtf8(reinterpret_cast<unsigned char const*>(text), byteCount, result.mUnits.data());
    if (count <= 0) {
        return String();
    }
    result.mUnits.setSize(count);
    result.afterUpdate();
    return result;
}

bool String::isUtf8(char const* const bytes, int const count) {
    // With no output the decoder only checks. Zero bytes count as valid, because the result is
    // then 0 and not -1.
    return decodeUtf8(reinterpret_cast<unsigned char const*>(bytes), count, nullptr) >= 0;
}

String String::fromNative(char const* text) {
    return fromUtf8(text);
}

String String::fromUtf16(char16_t const* text) {
    String result;
    if (!text) {
        return result;
    }
    for (int i = 0; text[i] != 0; ++i) {
        char32_t c = text[i];
        // Reading text[i + 1] stays in bounds because text[i] is not the terminator; at worst the
        // next unit is the terminator, which fails the range test. Example: D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (isSurrogate(c)) {
            // What was converted before the unpaired surrogate is kept.
            break;
        }
        result.mUnits.push(wchar_t(c));
    }
    result.afterUpdate();
    return result;
}

String::CharArray<char> String::toNative(String const& s) {
    if (s.isEmpty()) {
        return {};
    }
    // Works in two passes: the first finds the end, checks the units and adds up the bytes, the
    // second encodes into a block of exactly that size. A zero unit inside the text ends it, as a
    // C string could not carry more.
    int length = 0;
    while (length < s.length() && s[length] != 0) {
        ++length;
    }
    long long byteCount = 0;
    for (int i = 0; i < length; ++i) {
        wchar_t const unit = s[i];
        if (!isScalarValue(unit)) {
            // Not convertible: the whole text becomes "".
            length = 0;
            byteCount = 0;
            break;
        }
        // These widths must agree with encodeUtf8, or the second pass would overrun the block.
        // Units 0x61, 0xE9 and 0x20AC need 1 + 2 + 3 = 6 bytes, so the array's count is 7.
        byteCount += unit < 0x80 ? 1 : unit < 0x800 ? 2 : unit < 0x10000 ? 3 : 4;
    }
    if (byteCount >= INT32_MAX) {
        // The count of the array could not hold it.
        throw std::bad_alloc();
    }
    auto* const bytes = static_cast<char*>(tessraMalloc(static_cast<unsigned long>(byteCount) + 1));
    // From here on the array owns the block and frees it with tessraFree.
    CharArray<char> result(bytes, static_cast<std::int32_t>(byteCount) + 1);
    auto* out = reinterpret_cast<unsigned char*>(bytes);
    for (int i = 0; i < length; ++i) {
        out += encodeUtf8(char32_t(s[i]), out);
    }
    *out = 0;
    return result;
}

void String::afterUpdate() {
    // The pop lowers the size again but the zero stays in the block, outside the length. An empty
    // text needs none, since wideStr then returns a static one. Call this after each change of
    // length; overwriting units in place leaves the zero where it was.
    if (mUnits.size() > 0) {
        mUnits.push(0);
        mUnits.pop();
    }
}

// The mirror is sized here, on demand, rather than after every change: most texts never need
// their 8-bit form, and this keeps them at one allocation. Its capacity never shrinks.
void String::buildAscii() const {
    int const length = mUnits.size();
    if (length == 0) {
        mAscii.clear();
        return;
    }
    // Unlike mUnits, the mirror counts its terminating zero in its size.
    mAscii.setSize(length + 1);
    for (int i = 0; i < length; ++i) {
        wchar_t const unit = mUnits[i];
        mAscii[i] = unit > 255 ? '_' : char(unit);
    }
    mAscii[mAscii.size() - 1] = 0;
}

String& String::operator+=(String const& text) {
    // A text may be appended to itself; appendUnits detects that case.
    appendUnits(text.wideStr(), text.length());
    return *this;
}

String& String::operator+=(wchar_t unit) {
    mUnits.push(unit);
    afterUpdate();
    return *this;
}

int String::find(String const& what, int from) const noexcept {
    int const n = what.length();
    if (n == 0 || from < 0) {
        return nPos;
    }
    // Last position where `what` still fits. It is negative when `what` is longer than this text,
    // and the loop then does not run. Finding "bc" in "abcabc" from 2 tries positions 2 to 4 and
    // returns 4.
    int const last = length() - n;
    for (int i = from; i <= last; ++i) {
        if (std::wmemcmp(wideStr() + i, what.wideStr(), size_t(n)) == 0) {
            return i;
        }
    }
    return nPos;
}

bool String::startsWith(String const& prefix) const noexcept {
    // The length test comes first so that the comparison stays within this text. An empty prefix
    // matches, although find never finds an empty text.
    return prefix.length() <= length() &&
           std::wmemcmp(wideStr(), prefix.wideStr(), size_t(prefix.length())) == 0;
}

bool String::endsWith(String const& suffix) const noexcept {
    return suffix.length() <= length() &&
           std::wmemcmp(wideStr() + length() - suffix.length(), suffix.wideStr(), size_t(suffix.length())) == 0;
}

bool operator==(String const& a, String const& b) noexcept {
    // Equal lengths are needed before comparing, as a.length() units are read from both. Counting
    // units also makes zeros inside the text take part.
    return a.length() == b.length() && std::wmemcmp(a.wideStr(), b.wideStr(), size_t(a.length())) == 0;
}

bool operator<(String const& a, String const& b) noexcept {
    int const common = a.length() < b.length() ? a.length() : b.length();
    for (int i = 0; i < common; ++i) {
        std::int32_t const x = a[i];
        std::int32_t const y = b[i];
        if (x != y) {
            return x < y;
        }
    }
    return a.length() < b.length();
}

void String::trim() {
    int first = 0;
    int last = length() - 1;
    while (first <= last && isTrimmed(mUnits[first])) {
        ++first;
    }
    while (last >= first && isTrimmed(mUnits[last])) {
        --last;
    }
    // Nothing to remove, which includes the empty text (0 and -1). A text of three spaces ends
    // with first 3 and last 2, so the part taken below is empty.
    if (first == 0 && last == length() - 1) {
        return;
    }
    *this = getSubstr(first, last - first + 1);
}

void String::replaceAll(String const& what, String const& with) {
    int const n = what.length();
    if (n == 0) {
        return;
    }
    // The result is built apart and moved in at the end, so `what` and `with` may be this very
    // text. Replacements are not searched again: "aaa" with "aa" replaced by "b" gives "ba".
    String result;
    int position = 0;
    while (position < length()) {
        int const match = find(what, position);
        int const end = match == nPos ? length() : match;
        result.appendUnits(wideStr() + position, end - position);
        if (match == nPos) {
            break;
        }
        result.appendUnits(with.wideStr(), with.length());
        position = match + n;
    }
    *this = std::move(result);
}

void String::erase(int start, int count) {
    int const length = this->length();
    if (start < 0 || start >= length) {
        return;
    }
    // Comparing with the units left avoids start + count, which would overflow for nPos.
    int const removed = count < length - start ? count : length - start;
    if (removed <= 0) {
        return;
    }
    wchar_t* const units = mUnits.data();
    // The ranges can overlap, hence the move instead of a copy. Erasing 2 units at 1 from "abcdef"
    // moves "def" to position 1 and gives "adef".
    std::wmemmove(units + start, units + start + removed, size_t(length - start - removed));
    mUnits.setSize(length - removed);
    afterUpdate();
}

void String::toIdentifier() {
    if (isEmpty()) {
        *this = String(L"BLANK");
        return;
    }
    // Units are replaced one for one, so the length and the terminator stay as they are: "a-b c"
    // becomes "a_b_c". A leading digit is kept.
    for (int i = 0; i < length(); ++i) {
        if (!isIdentifierUnit(mUnits[i])) {
            mUnits[i] = L'_';
        }
    }
}

String String::getSubstr(int start, int count) const {
    String result;
    if (start < 0 || start >= length()) {
        return result;
    }
    // Written without start + count so that nPos cannot overflow. A count of zero or less gives
    // the empty text.
    int const taken = count < length() - start ? count : length() - start;
    if (taken > 0) {
        result.appendUnits(wideStr() + start, taken);
    }
    return result;
}

String String::getLowerCase() const {
    String result(*this);
    for (int i = 0; i < result.length(); ++i) {
        wchar_t const unit = result.mUnits[i];
        if (unit >= L'A' && unit <= L'Z') {
            result.mUnits[i] = unit - L'A' + L'a';
        }
    }
    return result;
}

String String::quoted() const {
    String result(L"\"");
    result += *this;
    result += L'"';
    return result;
}

Stack<String> String::explode(String const& delimiter) const {
    Stack<String> pieces;
    int position = 0;
    while (true) {
        int const match = find(delimiter, position);
        // Without a further match the rest is the last piece, possibly empty: "a,b," gives "a",
        // "b" and "". An empty delimiter is never found, so the whole text is then the single
        // piece.
        pieces.push(getSubstr(position, match == nPos ? nPos : match - position));
        if (match == nPos) {
            return pieces;
        }
        position = match + delimiter.length();
    }
}

String String::operator+(String const& other) const {
    String result;
    // Room for both parts and the terminator is taken once, so the appends need not grow the
    // block.
    result.mUnits.reserve(length() + other.length() + 1);
    result.appendUnits(wideStr(), length());
    result.appendUnits(other.wideStr(), other.length());
    return result;
}

String operator+(char const* a, String const& b) {
    return String(a) + b;
}

String operator+(wchar_t const* a, String const& b) {
    return String(a) + b;
}

void String::appendUnits(wchar_t const* units, int count) {
    if (count <= 0) {
        return;
    }
    int const length = this->length();
    wchar_t const* const block = mUnits.data();
    // The test spans the whole capacity, not just the length. The copy has its own block, so the
    // second call takes the direct path below.
    if (block && units >= block && units < block + mUnits.capacity()) {
        // Appending a part of this text to itself: growing would free the units first.
        String copy;
        copy.appendUnits(units, count);
        appendUnits(copy.wideStr(), count);
        return;
    }
    // One unit more than the text needs, for the zero that afterUpdate writes.
    mUnits.reserve(length + count + 1);
    mUnits.setSize(length + count);
    std::wmemcpy(mUnits.data() + length, units, size_t(count));
    afterUpdate();
}

} // namespace Tessra
