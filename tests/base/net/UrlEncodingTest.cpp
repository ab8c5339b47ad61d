/*
 * Compares the encodings of a text for a URL and for a form body, and the joining of encoded pairs
 * into a body. In these cases the two differ only in the space, which is %20 in a URL and a plus
 * sign in a form.
 */
#include "base/net/UrlEncoding.h"

#include <gtest/gtest.h>

namespace Tessra {
namespace {

std::string text(String const& s) {
    return String::toNative(s).cStr();
}

TEST(UrlEncodingTest, EscapesAllButLettersDigitsAndFourMarks) {
    struct Case {
        String input;
        char const* url;
        char const* post;
    };
    wchar_t const accented[] = {L'\u00e9', 0};
    wchar_t const beyondLatin[] = {L'\u20ac', L'x', 0};
    // One unit holds the whole code point, which needs a 32-bit wchar_t.
    wchar_t const astral[] = {wchar_t(0x1F600), 0};
    wchar_t const surrogate[] = {wchar_t(0xD800), L'a', 0};
    wchar_t const tooLarge[] = {wchar_t(0x110000), 0};
    Case const cases[] = {
        {String("a b&c=d"), "a%20b%26c%3dd", "a+b%26c%3dd"},
        {String("-._~"), "-._~", "-._~"},
        {String("!*'()"), "%21%2a%27%28%29", "%21%2a%27%28%29"},
        {String("/+%"), "%2f%2b%25", "%2f%2b%25"},
        {String("AZaz09"), "AZaz09", "AZaz09"},
        {String(""), "", ""},
        // Beyond ASCII: the UTF-8 bytes.
        {String(accented), "%c3%a9", "%c3%a9"},
        {String(beyondLatin), "%e2%82%acx", "%e2%82%acx"},
        {String(astral), "%f0%9f%98%80", "%f0%9f%98%80"},
        // No Unicode scalar value.
        {String(surrogate), "_a", "_a"},
        {String(tooLarge), "_", "_"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(text(urlEncode(c.input)), c.url);
        EXPECT_EQ(text(postEncode(c.input)), c.post);
    }
}

TEST(UrlEncodingTest, FormBodyJoinsEncodedPairs) {
    EXPECT_EQ(text(formBody(FormFields{{String("a"), String("1")}, {String("b"), String("x y")}})), "a=1&b=x+y");
    EXPECT_EQ(text(formBody(FormFields{})), "");
    // The & and = inside a name are escaped, so they cannot pass for separators. An empty value
    // keeps its equals sign.
    EXPECT_EQ(text(formBody(FormFields{{String("k&="), String("")}})), "k%26%3d=");
}

} // namespace
} // namespace Tessra
