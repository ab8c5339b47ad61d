/*
 * Reads a colour constant by trying the three-number form first and falling back to one grey
 * value.
 */
#include "standalone/parsers/ColorNodeValue.h"

#include <locale>
#include <sstream>
#include <string>

namespace Tessra {

namespace {

std::wistringstream numberStream(String const& text) {
    std::wistringstream stream(std::wstring(text.wideStr(), static_cast<std::size_t>(text.length())));
    stream.imbue(std::locale::classic());
    return stream;
}

} // namespace

Optional<Rgb> readColorNodeValue(String const& text) {
    float r = 0.f;
    float g = 0.f;
    float b = 0.f;
    std::wistringstream three = numberStream(text);
    if (three >> r >> g >> b) {
        return Rgb(r, g, b);
    }
    float grey = 0.f;
    // The first stream is already consumed and failed, so the text is read again: "0.5 0.2" lacks
    // a third number and gives grey 0.5.
    std::wistringstream one = numberStream(text);
    if (one >> grey) {
        return Rgb(grey);
    }
    return Optional<Rgb>();
}

} // namespace Tessra
