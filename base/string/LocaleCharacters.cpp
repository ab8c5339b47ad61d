/*
 * Looks up two number characters of the user's locale and keeps each in its own atomic, so the
 * locale is built on first use and later calls only load the cache. Both public functions pass
 * their cache, fallback and facet reader to one shared template.
 */
#include "base/string/LocaleCharacters.h"

#include <atomic>
#include <locale>
#include <stdexcept>

namespace Tessra::Utils {

namespace {

// Cached locale characters; 0 means not computed yet.
std::atomic<wchar_t> gDecimalPoint{0};
std::atomic<wchar_t> gThousandsSeparator{0};

template <typename Read>
wchar_t localeCharacter(std::atomic<wchar_t>& cache, wchar_t fallback, Read read) {
    wchar_t value = cache.load(std::memory_order_relaxed);
    if (value != 0) {
        return value;
    }
    // A locale that cannot be made leaves the fallback here, and that is cached too, so the
    // environment is not tried again.
    value = fallback;
    try {
        std::locale const locale("");
        if (std::has_facet<std::numpunct<wchar_t>>(locale)) {
            value = read(std::use_facet<std::numpunct<wchar_t>>(locale));
        }
    } catch (std::runtime_error const&) {
        // The environment names a locale that is not installed.
    }
    // A stored 0 would read as not computed yet.
    if (value == 0) {
        value = fallback;
    }
    cache.store(value, std::memory_order_relaxed);
    return value;
}

} // namespace

wchar_t decimalPointCharacter() {
    return localeCharacter(gDecimalPoint, L'.',
                           [](std::numpunct<wchar_t> const& facet) { return facet.decimal_point(); });
}

wchar_t thousandsSeparatorCharacter() {
    return localeCharacter(gThousandsSeparator, L',',
                           [](std::numpunct<wchar_t> const& facet) { return facet.thousands_sep(); });
}

} // namespace Tessra::Utils
