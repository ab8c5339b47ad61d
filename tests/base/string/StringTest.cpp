/*
 * Checks a string class that holds one code unit for each code point and gives its text out in
 * wide, 8-bit and UTF-8 form. Tables of inputs run through the conversions, searches and edits,
 * and the results are compared unit by unit or byte by byte. After an edit the other forms are
 * read again, since they must follow the text. Two narrow forms differ: asciiStr gives one byte
 * per unit, with an underscore for a unit too large for a byte, while toNative gives UTF-8.
 */
#include "base/string/String.h"
#include "tests/support/StringPrinter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Tessra::String;

// The code units of a text, for exact comparisons.
std::vector<std::int32_t> unitsOf(String const& s) {
    std::vector<std::int32_t> units;
    for (int i = 0; i < s.length(); ++i) {
        units.push_back(s[i]);
    }
    return units;
}

// The count includes the terminating zero, so the expected lists end in 0. A null array becomes an
// empty list, which keeps an empty text apart from a failed conversion, whose list is a single
// zero.
std::vector<unsigned char> bytesOf(String::CharArray<char> const& array) {
    char const* const p = array.get();
    return p ? std::vector<unsigned char>(p, p + array.count()) : std::vector<unsigned char>();
}

std::vector<String> piecesOf(Tessra::Stack<String> const& stack) {
    return std::vector<String>(stack.begin(), stack.end());
}

TEST(StringTest, EmptyTextsOwnNothingAndGiveEmptyForms) {
    // The casts choose between the 8-bit and the wide constructor, as a bare nullptr would fit
    // both.
    for (String const& s : {String(), String(static_cast<char const*>(nullptr)), String(""),
                            String(static_cast<wchar_t const*>(nullptr)), String(L""), String::fromUtf8(nullptr),
                            String::fromUtf8(""), String::fromUtf16(nullptr), String::fromUtf16(u"")}) {
        EXPECT_EQ(s.length(), 0);
        EXPECT_TRUE(s.isEmpty());
        EXPECT_STREQ(s.asciiStr(), "");
        EXPECT_STREQ(s.wideStr(), L"");
        String::CharArray<char> const native = String::toNative(s);
        // An empty text yields no array, so a caller of get() must expect null; cStr() gives ""
        // instead.
        EXPECT_EQ(native.get(), nullptr);
        EXPECT_EQ(native.count(), 0);
        EXPECT_STREQ(native.cStr(), "");
    }
}

TEST(StringTest, EightBitConstructorTakesBytesAsLatin1) {
    // Where char is signed this byte is negative, and it must still arrive as 233, not as -23.
    String const s("\xE9x");
    EXPECT_EQ(unitsOf(s), (std::vector<std::int32_t>{233, 'x'}));
    EXPECT_EQ(s.wideStr()[2], 0);
    EXPECT_EQ(String::fromUtf8("\xC3\xA9"), String("\xE9"));
}

TEST(StringTest, Utf8DecodingIsStrict) {
    struct Case {
        char const* bytes;
        std::vector<std::int32_t> units;
    };
    Case const cases[] = {
        {"abc", {'a', 'b', 'c'}},
        {"\xC3\xA9", {0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80!", {0x1F600, '!'}},
        {"\xF4\x8F\xBF\xBF", {0x10FFFF}},
        // Invalid UTF-8 gives the empty text, wherever the fault is.
        {"\xE9", {}},
        {"ok\xE9", {}},
        {"\x80", {}},
        {"\xC3", {}},
        {"\xE2\x82", {}},
        {"\xC0\xAF", {}},         // overlong '/'
        {"\xE0\x80\xAF", {}},     // overlong '/'
        {"\xED\xA0\x80", {}},     // encoded surrogate
        {"\xF4\x90\x80\x80", {}}, // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", {}},
        {"\xE2\x28\xA1", {}},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(unitsOf(String::fromUtf8(c.bytes)), c.units) << c.bytes;
        // Native text is UTF-8 here, and the two functions must agree on invalid input too.
        EXPECT_EQ(String::fromNative(c.bytes), String::fromUtf8(c.bytes));
    }
}

TEST(StringTest, Utf16DecodesSurrogatePairsAndStopsAtUnpairedOnes) {
    struct Case {
        std::u16string units;
        std::vector<std::int32_t> expected;
    };
    // A pair combines as 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00): D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600. Unlike the UTF-8 decoder, which gives up the whole text,
    // this one keeps what stands before the fault.
    Case const cases[] = {
        {u"ab", {'a', 'b'}},
        {std::u16string{0xD83D, 0xDE00}, {0x1F600}},
        {std::u16string{'x', 0xDBFF, 0xDFFF, 'y'}, {'x', 0x10FFFF, 'y'}},
        {std::u16string{0x20AC, 0x00E9}, {0x20AC, 0xE9}},
        {std::u16string{'a', 0xD83D, 'b'}, {'a'}},
        {std::u16string{'a', 0xDE00, 'b'}, {'a'}},
        {std::u16string{'a', 0xD83D}, {'a'}},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(unitsOf(String::fromUtf16(c.units.c_str())), c.expected);
    }
}

TEST(StringTest, ToNativeGivesExactUtf8) {
    struct Case {
        std::wstring units;
        std::vector<unsigned char> bytes;
    };
    // 0x7FF is the last unit that takes two bytes and 0x800 the first that takes three.
    Case const cases[] = {
        {L"a", {'a', 0}},
        {std::wstring{0x20AC}, {0xE2, 0x82, 0xAC, 0}},
        {std::wstring{0xE9, 0x7FF, 0x800}, {0xC3, 0xA9, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0}},
        {std::wstring{0x1F600}, {0xF0, 0x9F, 0x98, 0x80, 0}},
        // Up to the first zero code unit only.
        {std::wstring{'a', 0, 'b'}, {'a', 0}},
        // Code units that are no Unicode scalar values cannot be converted: "" of count 1.
        {std::wstring{'a', 0xD800}, {0}},
        {std::wstring{'a', 0x110000}, {0}},
        {std::wstring{'a', -5}, {0}},
    };
    for (Case const& c : cases) {
        // Built unit by unit, because a constructor taking a zero-terminated pointer would stop at
        // the zero inside {'a', 0, 'b'}.
        String s;
        for (wchar_t const unit : c.units) {
            s += unit;
        }
        EXPECT_EQ(bytesOf(String::toNative(s)), c.bytes);
    }
}

TEST(StringTest, Utf8RoundTripsEveryPlane) {
    String s;
    // The list steps from 0xD7FF to 0xE000 over the surrogates, since a single one of them would
    // make the whole conversion fail.
    for (wchar_t const unit : {0x41, 0x7F, 0x80, 0xFF, 0x100, 0xD7FF, 0xE000, 0xFFFD, 0x10000, 0x10FFFF}) {
        s += unit;
    }
    EXPECT_EQ(String::fromUtf8(String::toNative(s).get()), s);
}

TEST(StringTest, AsciiMirrorReplacesWideUnitsAndFollowsChanges) {
    // 0xE9 fits in a byte and is kept; 0x20AC does not and becomes an underscore.
    String s(L"\u00E9\u20AC");
    EXPECT_STREQ(s.asciiStr(), "\xE9_");
    // asciiStr was read before this change and is read again after it, so a form left over from
    // the earlier call would show.
    s += L'z';
    EXPECT_STREQ(s.asciiStr(), "\xE9_z");
    s.erase(0, 2);
    EXPECT_STREQ(s.asciiStr(), "z");
    s.erase(0, 1);
    EXPECT_STREQ(s.asciiStr(), "");
}

TEST(StringTest, CopiesAndMovesKeepIndependentValidTexts) {
    String a("hello");
    String b(a);
    // Changing the copy must leave the source alone, which would fail if both wrote to the same
    // storage.
    b += L'!';
    EXPECT_EQ(a, String("hello"));
    EXPECT_EQ(b, String("hello!"));
    EXPECT_STREQ(a.asciiStr(), "hello");

    String c(std::move(b));
    EXPECT_EQ(c, String("hello!"));
    EXPECT_STREQ(c.asciiStr(), "hello!");

    String d("other");
    d = std::move(c);
    EXPECT_EQ(d, String("hello!"));
    EXPECT_STREQ(d.wideStr(), L"hello!");
    // c was moved from above. An assignment must make it fully usable again; its state in between
    // is not checked.
    c = String("reused");
    EXPECT_STREQ(c.asciiStr(), "reused");

    d = a;
    EXPECT_EQ(d, a);
    // Self-assignment must not give up the old text before it has been copied.
    d = d;
    EXPECT_EQ(d, a);
    d = String();
    EXPECT_TRUE(d.isEmpty());
    EXPECT_STREQ(d.asciiStr(), "");
}

TEST(StringTest, AppendingKeepsTheTerminatorThroughGrowth) {
    String s;
    std::wstring expected;
    for (int i = 0; i < 100; ++i) {
        wchar_t const unit = static_cast<wchar_t>(L'a' + i % 26);
        s += unit;
        expected += unit;
        // Checked after each append, so a loss during growth is caught at the step where it
        // happens.
        ASSERT_EQ(std::wstring(s.wideStr()), expected);
    }
    s += String(L"tail");
    expected += L"tail";
    EXPECT_EQ(std::wstring(s.wideStr()), expected);
    // The sizes agree because each unit here is a nonzero ASCII letter and so gives one byte.
    EXPECT_EQ(std::string(s.asciiStr()).size(), expected.size());
}

TEST(StringTest, AppendingATextToItself) {
    // The text being read is also the one that grows: if the append replaces the storage, the
    // source must not be read from the old one. Several lengths vary how full the storage is at
    // that moment.
    for (int length : {1, 3, 8, 40}) {
        String s;
        std::wstring expected;
        for (int i = 0; i < length; ++i) {
            s += static_cast<wchar_t>(L'a' + i % 26);
            expected += static_cast<wchar_t>(L'a' + i % 26);
        }
        s += s;
        expected += expected;
        EXPECT_EQ(std::wstring(s.wideStr()), expected);
    }
}

TEST(StringTest, ComparisonIsByCodeUnitsAsSignedValues) {
    EXPECT_LT(String("abc"), String("abd"));
    EXPECT_LT(String("ab"), String("abc"));
    EXPECT_LT(String("B"), String("a"));
    EXPECT_LT(String(), String("a"));
    EXPECT_FALSE(String("a") < String("a"));
    EXPECT_FALSE(String() < String());

    String negative;
    negative += static_cast<wchar_t>(-1);
    // As signed values -1 sorts before 1; an unsigned comparison would turn this round.
    EXPECT_LT(negative, String("\x01"));

    EXPECT_EQ(String(), String(""));
    EXPECT_EQ(String("x"), String(L"x"));
    EXPECT_NE(String("ab"), String("abc"));
    EXPECT_NE(String("\xE9"), String("e"));

    // The order keys ordered containers.
    std::set<String> const sorted{String("b"), String("a"), String("B"), String("ab")};
    std::vector<String> const order(sorted.begin(), sorted.end());
    // Capitals come first because 'B' is 66 and 'a' is 97, and a prefix sorts before the longer
    // text.
    EXPECT_EQ(order, (std::vector<String>{String("B"), String("a"), String("ab"), String("b")}));
}

TEST(StringTest, FindStartsWithEndsWith) {
    String const s("abcabc");
    EXPECT_EQ(s.find(String("bc")), 1);
    // Starting at 2 passes over the match at 1, and the position found still counts from the
    // beginning of the text.
    EXPECT_EQ(s.find(String("bc"), 2), 4);
    EXPECT_EQ(s.find(String("bc"), 5), String::nPos);
    EXPECT_EQ(s.find(String("abcabcd")), String::nPos);
    // An empty search text is not found by find, although startsWith accepts it as a prefix.
    EXPECT_EQ(s.find(String("")), String::nPos);
    EXPECT_EQ(s.find(String("c"), 100), String::nPos);
    EXPECT_TRUE(s.startsWith(String("abc")));
    EXPECT_TRUE(s.startsWith(String("")));
    EXPECT_FALSE(s.startsWith(String("bc")));
    EXPECT_TRUE(s.endsWith(String("cabc")));
    EXPECT_TRUE(s.endsWith(s));
    EXPECT_FALSE(s.endsWith(String("xabcabc")));
}

TEST(StringTest, Trim) {
    struct Case {
        wchar_t const* input;
        wchar_t const* expected;
    };
    // Tab, line feed, vertical tab, form feed, carriage return and space are removed at both ends
    // only. The no-break space U+00A0 stays.
    Case const cases[] = {
        {L" \ta b\r\n", L"a b"},
        {L"\n\n", L""},
        {L"", L""},
        {L"\v\fx\f\v", L"x"},
        {L"inner  space", L"inner  space"},
        {L"\u00A0x\u00A0", L"\u00A0x\u00A0"},
    };
    for (Case const& c : cases) {
        String s(c.input);
        s.trim();
        EXPECT_EQ(s, String(c.expected));
        EXPECT_EQ(std::wstring(s.wideStr()), std::wstring(c.expected));
    }
}

TEST(StringTest, GetSubstr) {
    String const s("abcdef");
    struct Case {
        int start;
        int count;
        char const* expected;
    };
    // A count past the end is cut short, so 4 and 10 give "ef". A start at or beyond the end gives
    // the empty text, as does a count of zero or less, except that nPos means up to the end.
    Case const cases[] = {
        {2, String::nPos, "cdef"}, {0, 3, "abc"}, {4, 10, "ef"}, {6, 1, ""},
        {7, 3, ""},                {1, 0, ""},    {1, -2, ""},   {0, String::nPos, "abcdef"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(s.getSubstr(c.start, c.count), String(c.expected)) << c.start << ", " << c.count;
    }
}

TEST(StringTest, Erase) {
    struct Case {
        int start;
        int count;
        char const* expected;
    };
    // A count of -1 removes nothing while nPos removes all from the start position on, so -1
    // cannot be used in place of nPos. A start at the end leaves the text as it is.
    Case const cases[] = {
        {1, 2, "adef"}, {4, String::nPos, "abcd"}, {6, 1, "abcdef"}, {0, 6, ""},
        {2, 0, "abcdef"}, {2, -1, "abcdef"},        {5, 9, "abcde"},
    };
    for (Case const& c : cases) {
        String s("abcdef");
        s.erase(c.start, c.count);
        EXPECT_EQ(s, String(c.expected)) << c.start << ", " << c.count;
        EXPECT_STREQ(s.asciiStr(), c.expected);
    }
}

TEST(StringTest, ReplaceAll) {
    struct Case {
        char const* text;
        char const* what;
        char const* with;
        char const* expected;
    };
    // Matches are taken from the left without overlap: in "aaa" the first two letters become "b"
    // and the third stays, giving "ba". Inserted text is not searched again, or replacing "X" by
    // "XX" would never end.
    Case const cases[] = {
        {"aaa", "aa", "b", "ba"},
        {"say \"hi\"", "\"", "\\\"", "say \\\"hi\\\""},
        {"abab", "ab", "", ""},
        {"abc", "x", "y", "abc"},
        {"", "a", "b", ""},
        {"aXbXc", "X", "XX", "aXXbXXc"},
        {"ab", "abc", "z", "ab"},
        {"abc", "c", "de", "abde"},
    };
    for (Case const& c : cases) {
        String s(c.text);
        s.replaceAll(String(c.what), String(c.with));
        EXPECT_EQ(s, String(c.expected)) << c.text;
    }
    String unchanged("abc");
    unchanged.replaceAll(String(), String("x"));
    EXPECT_EQ(unchanged, String("abc"));
}

TEST(StringTest, Explode) {
    struct Case {
        char const* text;
        char const* delimiter;
        std::vector<char const*> pieces;
    };
    // There is one piece more than there are delimiters: "a,,b" gives three, the middle one empty.
    // So even an empty text gives one empty piece, not none. An empty delimiter leaves the text
    // whole.
    Case const cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"", ",", {""}},
        {"a,", ",", {"a", ""}},
        {",a", ",", {"", "a"}},
        {"a,b", "", {"a,b"}},
        {"one::two::", "::", {"one", "two", ""}},
        {"abc", "x", {"abc"}},
    };
    for (Case const& c : cases) {
        std::vector<String> expected;
        for (char const* piece : c.pieces) {
            expected.push_back(String(piece));
        }
        EXPECT_EQ(piecesOf(String(c.text).explode(String(c.delimiter))), expected) << c.text;
    }
}

TEST(StringTest, ToIdentifier) {
    struct Case {
        wchar_t const* text;
        wchar_t const* expected;
    };
    // Each unit other than an ASCII letter, a digit or an underscore becomes one underscore, so
    // the length stays the same. Only the empty text grows, to "BLANK". A leading digit is kept.
    Case const cases[] = {
        {L"3d model!", L"3d_model_"},
        {L"", L"BLANK"},
        {L"caf\u00E9", L"caf_"},
        {L"ok_Name9", L"ok_Name9"},
        {L"a-b.c", L"a_b_c"},
    };
    for (Case const& c : cases) {
        String s(c.text);
        s.toIdentifier();
        EXPECT_EQ(s, String(c.expected));
        EXPECT_STREQ(s.asciiStr(), String(c.expected).asciiStr());
    }
}

TEST(StringTest, LowerCaseQuotedAndConcatenation) {
    // Only ASCII letters are lowered; the accented capital 0xC9 stays.
    EXPECT_EQ(String(L"ABC xyZ \u00C9").getLowerCase(), String(L"abc xyz \u00C9"));
    // Quotes are put around the text, but a quote inside it is not escaped.
    EXPECT_EQ(String("a\"b").quoted(), String("\"a\"b\""));
    EXPECT_EQ(String().quoted(), String("\"\""));
    EXPECT_EQ(String("ab") + String("cd"), String("abcd"));
    EXPECT_EQ("x=" + String("1"), String("x=1"));
    EXPECT_EQ(L"w=" + String("2"), String("w=2"));
    EXPECT_EQ(String() + String(), String());
    EXPECT_STREQ((String("ab") + String()).asciiStr(), "ab");
}

TEST(StringTest, ElementWritesShowInEveryForm) {
    String s("abc");
    // This write goes through the index operator, not through an editing method, and the other
    // forms must still show it: an underscore in asciiStr, three bytes in UTF-8.
    s[1] = 0x20AC;
    EXPECT_STREQ(s.asciiStr(), "a_c");
    EXPECT_EQ(bytesOf(String::toNative(s)), (std::vector<unsigned char>{'a', 0xE2, 0x82, 0xAC, 'c', 0}));
}

TEST(StringTest, StacksOfStringsKeepTheirTexts) {
    Tessra::Stack<String> stack;
    std::map<String, int> index;
    // Twenty pushes let the stack grow while it already holds texts, which must come through
    // whole.
    for (int i = 0; i < 20; ++i) {
        String name("item");
        name += static_cast<wchar_t>(L'A' + i);
        stack.push(name);
        index[name] = i;
    }
    for (int i = 0; i < 20; ++i) {
        // The map's operator[] gives 0 for a key it does not have, so a damaged text would fail
        // here for each i but 0.
        EXPECT_EQ(index[stack[i]], i);
        EXPECT_EQ(std::strlen(stack[i].asciiStr()), 5u);
    }
}

} // namespace
