/*
 * Checks the conversion between system bytes and String in both directions. Valid UTF-8 is
 * decoded; a byte that is not part of valid UTF-8 becomes the code unit 0xDC00 plus the byte, so
 * 0xE9 turns into 0xDCE9 and can be turned back without loss. Texts with units that stand for no
 * such byte cannot be converted and give an empty result.
 */
#include "base/system/SystemText.h"

#include <gtest/gtest.h>

#include <string>

using Tessra::String;

TEST(SystemTextTest, SystemTextRoundTrip) {
    struct Case {
        char const* name;
        std::string bytes;
        std::u32string units;
    };
    // Malformed sequences are escaped byte by byte. The bytes C0 AF are an overlong form of a
    // slash and must not come out as one.
    Case const cases[] = {
        {"ascii", "plain/name.txt", U"plain/name.txt"},
        {"two-byte", "caf\xC3\xA9", U"caf\u00E9"},
        {"three-byte", "\xE2\x82\xAC", U"\u20AC"},
        {"four-byte", "\xF0\x9F\x98\x80", U"\U0001F600"},
        {"lone byte", "bad\xE9name", U"bad\xDCE9name"},
        {"truncated sequence", "x\xE2\x82", U"x\xDCE2\xDC82"},
        {"overlong slash", "\xC0\xAF", U"\xDCC0\xDCAF"},
        {"encoded surrogate", "\xED\xA0\x80", U"\xDCED\xDCA0\xDC80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", U"\xDCF4\xDC90\xDC80\xDC80"},
        {"valid next to invalid", "\xC3\xA9\xFF\xC3\xA9", U"\u00E9\xDCFF\u00E9"},
        {"empty", "", U""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        String const text = Tessra::Unix::fromSystemText(c.bytes.c_str());
        ASSERT_EQ(text.length(), static_cast<int>(c.units.size()));
        for (int i = 0; i < text.length(); ++i) {
            EXPECT_EQ(static_cast<char32_t>(text[i]), c.units[i]) << i;
        }
        String::CharArray<char> const back = Tessra::Unix::toSystemText(text);
        EXPECT_EQ(std::string(back.cStr()), c.bytes);
        // The count includes the terminating zero, 15 for the 14 bytes of the first case, but is 0
        // for an empty text.
        EXPECT_EQ(back.count(), c.bytes.empty() ? 0 : static_cast<int>(c.bytes.size()) + 1);
    }
    EXPECT_EQ(Tessra::Unix::fromSystemText(nullptr).length(), 0);
}

TEST(SystemTextTest, TextThatCannotGoToTheSystemBecomesEmpty) {
    // A surrogate outside the escaped-byte range, an escape of an ASCII byte, a value past U+10FFFF.
    for (wchar_t const unit : {wchar_t(0xD800), wchar_t(0xDC41), wchar_t(0x110000)}) {
        // The valid letter in front shows that the whole text is dropped, not just the bad unit.
        // If 0xDC41 were accepted it would give the same byte as a plain A.
        wchar_t const units[] = {L'a', unit, 0};
        String::CharArray<char> const bytes = Tessra::Unix::toSystemText(String(units));
        EXPECT_STREQ(bytes.cStr(), "") << std::hex << static_cast<unsigned>(unit);
        // Only the terminating zero is left, unlike the count of 0 for a text that was empty from
        // the start.
        EXPECT_EQ(bytes.count(), 1);
    }
}
