#pragma once

#include "base/common/Memory.h"
#include "base/common/Stack.h"

#include <cstdint>
#include <utility>

namespace Tessra {

// The system's text type: Unicode code points, one per 32-bit code unit (UTF-32), kept
// zero-terminated so the text can be handed out as a wide C string, plus an 8-bit mirror that is
// written only when a caller asks for the 8-bit text (every code point above 255 becomes '_').
// Text goes to the system as UTF-8 (toNative) and comes back through fromUtf8/fromNative/fromUtf16.
class String {
public:
    // As a count: up to the end. As a position: not found.
    static constexpr int nPos = 2147483647;

    // An owned, zero-terminated array of code units of another width (the UTF-8 form for system
    // calls). The count includes the terminating zero; an empty array has a null pointer and count 0.
    template <typename T>
    class CharArray {
    public:
        CharArray() noexcept = default;
        CharArray(T* data, std::int32_t count) noexcept : mData(data), mCount(count) {}
        CharArray(CharArray&& other) noexcept
            : mData(std::exchange(other.mData, nullptr)), mCount(std::exchange(other.mCount, 0)) {}
        CharArray& operator=(CharArray&& other) noexcept {
            std::swap(mData, other.mData);
            std::swap(mCount, other.mCount);
            return *this;
        }
        CharArray(CharArray const&) = delete;
        CharArray& operator=(CharArray const&) = delete;
        ~CharArray() { tessraFree(mData); }

        // The units, or null when the array is empty.
        T const* get() const noexcept { return mData; }
        // The units, or an empty zero-terminated text when the array is empty.
        T const* cStr() const noexcept {
            static constexpr T EMPTY[1] = {};
            return mData ? mData : EMPTY;
        }
        // Number of units including the terminating zero; 0 for an empty array.
        std::int32_t count() const noexcept { return mCount; }

    private:
        T* mData = nullptr;
        std::int32_t mCount = 0;
    };

    String() noexcept = default;
    // One code unit per byte (Latin-1, not UTF-8) up to the first zero; null gives the empty text.
    String(char const* text);
    // One code unit per wide character up to the first zero; null gives the empty text.
    String(wchar_t const* text);
    String(String const& other);
    String(String&& other) noexcept;
    String& operator=(String const& other);
    String& operator=(String&& other) noexcept;
    ~String() = default;

    // UTF-8 bytes up to the first zero; invalid UTF-8 or null gives the empty text.
    static String fromUtf8(char const* text);
    // True when the bytes are strict UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
    static bool isUtf8(char const* bytes, int count);
    // The system's 8-bit encoding, which is UTF-8.
    static String fromNative(char const* text);
    // UTF-16 units in host order up to the first zero unit; surrogate pairs become one code point.
    // Conversion stops at an unpaired surrogate.
    static String fromUtf16(char16_t const* text);
    // The text up to its first zero code unit as zero-terminated UTF-8. The empty text gives the
    // empty array; a text holding a code unit that is no Unicode scalar value gives "" (count 1).
    static CharArray<char> toNative(String const& s);

    // Re-establishes the invariants after the code units were changed directly.
    void afterUpdate();
    // Writes the 8-bit mirror from the code units.
    void buildAscii() const;

    int length() const noexcept { return mUnits.size(); }
    bool isEmpty() const noexcept { return mUnits.size() == 0; }
    wchar_t operator[](int index) const noexcept { return mUnits[index]; }
    wchar_t& operator[](int index) noexcept { return mUnits[index]; }

    // The zero-terminated code units; a static empty text when the length is 0.
    wchar_t const* wideStr() const noexcept { return isEmpty() ? L"" : mUnits.data(); }
    // The zero-terminated 8-bit mirror, rebuilt on every call; "" when the length is 0. Writes the
    // mirror even though the text is const: not for concurrent use on one String.
    char const* asciiStr() const {
        if (isEmpty()) {
            return "";
        }
        buildAscii();
        return mAscii.data();
    }

    String& operator+=(String const& text);
    String& operator+=(wchar_t unit);

    // The position of the first occurrence of `what` at or after `from`, or nPos. An empty `what`
    // is never found.
    int find(String const& what, int from = 0) const noexcept;
    bool startsWith(String const& prefix) const noexcept;
    bool endsWith(String const& suffix) const noexcept;

    friend bool operator==(String const& a, String const& b) noexcept;
    friend bool operator!=(String const& a, String const& b) noexcept { return !(a == b); }
    // Code-unit order, units compared as signed 32-bit values; a prefix is less than the longer text.
    friend bool operator<(String const& a, String const& b) noexcept;

    // Removes newline, tab, vertical tab, form feed, carriage return and space from both ends.
    void trim();
    // Replaces every occurrence of `what` (not empty), left to right, without overlaps.
    void replaceAll(String const& what, String const& with);
    // Removes up to `count` code units from `start` on.
    void erase(int start, int count);
    // Every unit that is not an ASCII letter, digit or '_' becomes '_'; the empty text becomes "BLANK".
    void toIdentifier();

    // The part from `start`, at most `count` units long (nPos: to the end).
    String getSubstr(int start, int count = nPos) const;
    // A copy with A to Z turned into a to z.
    String getLowerCase() const;
    // The text between two double quotes, unchanged inside.
    String quoted() const;
    // The pieces between the delimiters: n delimiters give n + 1 pieces, empty ones included.
    Stack<String> explode(String const& delimiter) const;

    String operator+(String const& other) const;
    friend String operator+(char const* a, String const& b);
    friend String operator+(wchar_t const* a, String const& b);

private:
    void appendUnits(wchar_t const* units, int count);

    Stack<wchar_t, HeapAllocator, int> mUnits;
    mutable Stack<char, HeapAllocator, int> mAscii;
};

} // namespace Tessra
