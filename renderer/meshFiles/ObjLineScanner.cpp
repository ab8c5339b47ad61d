/*
 * Matches one line against a small scanf-like format of blanks, literal characters, %f and %d. One
 * pointer walks the line while the format is read; floats and integers go to separate spans in the
 * order they are met, and the scan stops at the first mismatch. The caller must supply spans with
 * room for every conversion in the format.
 */
#include "renderer/meshFiles/ObjLineScanner.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cwchar>
#include <locale.h>
#include <new>

namespace Tessra::Io::Detail {

namespace {

// The "C" number format, whatever locale the process runs in.
class NumberLocale {
public:
    NumberLocale() : mLocale(::newlocale(LC_ALL_MASK, "C", locale_t(nullptr))) {
        if (mLocale == locale_t(nullptr)) {
            throw std::bad_alloc();
        }
    }
    NumberLocale(NumberLocale const&) = delete;
    NumberLocale& operator=(NumberLocale const&) = delete;
    ~NumberLocale() { ::freelocale(mLocale); }

    locale_t get() const noexcept { return mLocale; }

private:
    locale_t mLocale;
};

locale_t numberLocale() {
    // Created on the first call and reused afterwards; if creation throws, the next call tries
    // again.
    static NumberLocale const locale;
    return locale.get();
}

bool isBlank(wchar_t const c) noexcept {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

wchar_t const* skipBlanks(wchar_t const* at) noexcept {
    while (isBlank(*at)) {
        ++at;
    }
    return at;
}

} // namespace

int scanObjLine(String const& line, char const* const format, std::span<float> const floats, std::span<int> const ints) {
    wchar_t const* at = line.wideStr();
    std::size_t nextFloat = 0;
    std::size_t nextInt = 0;
    int converted = 0;
    for (char const* f = format; *f != 0; ++f) {
        if (isBlank(wchar_t(*f))) {
            // A blank in the format matches any run of blanks, also none.
            at = skipBlanks(at);
            continue;
        }
        if (*f == '%' && (f[1] == 'f' || f[1] == 'd')) {
            ++f;
            at = skipBlanks(at);
            wchar_t* end = nullptr;
            if (*f == 'f') {
                float const value = ::wcstof_l(at, &end, numberLocale());
                if (end == at) {
                    return converted;
                }
                floats[nextFloat++] = value;
            } else {
                // wcstol_l sets errno on overflow but does not clear it, so an old ERANGE would
                // reject a good number.
                errno = 0;
                long const value = ::wcstol_l(at, &end, 10, numberLocale());
                // Where long is wider than int, 3000000000 converts without ERANGE and is caught
                // by the INT_MAX test.
                if (end == at || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
                    return converted;
                }
                ints[nextInt++] = int(value);
            }
            at = end;
            ++converted;
            continue;
        }
        // Format "f %d/%d" on "f 3//7" stores 3, then fails at the second slash and returns 1. The
        // line's terminating null matches no literal, so the scan cannot run past it.
        if (*at != wchar_t(static_cast<unsigned char>(*f))) {
            return converted;
        }
        ++at;
    }
    return converted;
}

} // namespace Tessra::Io::Detail
