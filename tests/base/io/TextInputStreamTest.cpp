/*
 * Checks how bytes become text: encoding detection, line splitting, CR LF folding, number parsing,
 * and the free functions that read spans, lines and single characters. The parameterised tests run
 * their cases on a seekable and on an unseekable source, since looking ahead for a byte order mark
 * or an LF depends on put-back. Results are converted to UTF-32 strings before they are compared.
 */
#include "base/io/TextInputStream.h"
#include "base/common/AutoPtr.h"
#include "base/io/MemoryInputStream.h"
#include "base/io/TextReading.h"
#include "tests/base/io/StreamFixtures.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

using namespace Tessra;
using namespace Tessra::Io;
using Tessra::Io::Testing::PlainSource;
using Tessra::Testing::TemporaryFolder;
using Tessra::Testing::writeFile;

namespace {

using Tessra::Testing::messageOf;

// Takes each String element as one code point, so U+1F600 has to come out as a single element.
std::u32string text(String const& s) {
    std::u32string result;
    for (int i = 0; i < s.length(); ++i) {
        result.push_back(char32_t(s[i]));
    }
    return result;
}

// The lines until the end of the data.
std::vector<std::u32string> allLines(TextInputStream& stream) {
    std::vector<std::u32string> lines;
    // Stops at the first Optional without a value. An empty line is a value and stays in the list.
    while (Optional<String> const line = stream.readLine()) {
        lines.push_back(text(*line));
    }
    return lines;
}

// Text is read from seekable and from plain sources, whose put-back works differently.
enum class Source { Seekable, Plain };

// Builds the stream under test from a byte string, on the kind of source that the test parameter
// selects.
class SourcesTest : public ::testing::TestWithParam<Source> {
protected:
    AutoPtr<BinaryInputStream> source(std::string const& bytes) {
        mBytes = bytes;
        if (GetParam() == Source::Seekable) {
            return makeAutoPtr<MemoryInputStream>(mBytes.data(), std::int64_t(mBytes.size()));
        }
        return makeAutoPtr<PlainSource>(mBytes);
    }

    TextInputStream detected(std::string const& bytes) { return TextInputStream(source(bytes), TextEncoding::Detect); }

private:
    // A member, because the seekable source gets a pointer into this string, which would dangle if
    // the string were local to source(). The next call of source() overwrites it, so a test
    // finishes with one stream before it asks for another.
    std::string mBytes;
};

} // namespace

TEST_P(SourcesTest, EncodingIsDetectedFromTheByteOrderMark) {
    struct Case {
        std::string bytes;
        TextEncoding encoding;
        std::vector<std::u32string> lines;
    };
    // Bytes with embedded zeros need the explicit length, and the first literal is split because a
    // hex escape would swallow the following a as a digit. Without a complete mark the encoding is
    // Ascii and each byte becomes the code point of the same value: C3 A9 gives two characters.
    // The bytes of a cut mark such as EF BB are not lost but read as text.
    Case const cases[] = {
        {std::string("\xFF\xFE" "a\0b\0", 6), TextEncoding::Utf16LittleEndian, {U"ab"}},
        {std::string("\xFE\xFF\0a\0b", 6), TextEncoding::Utf16BigEndian, {U"ab"}},
        {"\xEF\xBB\xBFh\xC3\xA9", TextEncoding::Utf8, {U"h\u00E9"}},
        {"ab", TextEncoding::Ascii, {U"ab"}},
        {"x", TextEncoding::Ascii, {U"x"}},
        {"", TextEncoding::Ascii, {}},
        {"\xEF\xBB", TextEncoding::Ascii, {U"\u00EF\u00BB"}},
        {"\xFF", TextEncoding::Ascii, {U"\u00FF"}},
        {"h\xC3\xA9", TextEncoding::Ascii, {U"h\u00C3\u00A9"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.bytes);
        TextInputStream stream = detected(c.bytes);
        // Asked before any line is read, so the mark must have been examined by then.
        EXPECT_EQ(stream.encoding(), c.encoding);
        EXPECT_EQ(allLines(stream), c.lines);
    }
}

TEST_P(SourcesTest, LinesEndAtLfOrCrLf) {
    struct Case {
        std::string bytes;
        std::vector<std::u32string> lines;
    };
    // A CR ends a line only together with an LF, so in a CR CR LF b the first CR stays in the
    // text. An LF at the very end starts no further line, yet two LFs alone give two empty ones.
    // In the last case the first line holds ab, a zero byte and cd, and comes out cut at the zero.
    Case const cases[] = {
        {"a\r\nb\n", {U"a", U"b"}},
        {"a\rb", {U"a\rb"}},
        {"abc", {U"abc"}},
        {"\n\n", {U"", U""}},
        {"\r", {U"\r"}},
        {"a\r\r\nb", {U"a\r", U"b"}},
        {std::string("ab\0cd\nef", 8), {U"ab", U"ef"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.bytes);
        TextInputStream stream = detected(c.bytes);
        EXPECT_EQ(allLines(stream), c.lines);
    }
}

TEST_P(SourcesTest, Utf16LinesInBothByteOrders) {
    // a CR b CR LF U+1F600 LF c, then the same units big-endian.
    std::u16string const units = u"a\rb\r\n\U0001F600\nc";
    std::string little = "\xFF\xFE";
    std::string big = "\xFE\xFF";
    for (char16_t const unit : units) {
        // Little-endian puts the low byte first, big-endian the high byte. U+1F600 takes two
        // units, a surrogate pair, which the reader must join again in both orders.
        little += char(unit & 0xFF);
        little += char(unit >> 8);
        big += char(unit >> 8);
        big += char(unit & 0xFF);
    }
    std::vector<std::u32string> const expected = {U"a\rb", U"\U0001F600", U"c"};
    for (std::string const& bytes : {little, big}) {
        TextInputStream stream = detected(bytes);
        EXPECT_EQ(allLines(stream), expected);
        TextInputStream whole = detected(bytes);
        // Unlike readLine, readAll keeps the line ends: CR LF is folded to LF and the lone CR
        // stays. It needs a second stream because the first is at its end.
        EXPECT_EQ(text(whole.readAll()), U"a\rb\n\U0001F600\nc");
    }
}

TEST_P(SourcesTest, Utf16UnitCutShortThrows) {
    std::string const message =
        "Io::readChar() - Not enough bytes left in the binary input stream to read a character of the width required!";
    // Both inputs are a mark of 2 bytes plus 5 more, so the third unit has one byte only. In the
    // second input a CR stands before the lone byte, so the look-ahead for an LF meets it first.
    for (std::string const& bytes : {std::string("\xFF\xFE" "a\0\n\0b", 7), std::string("\xFE\xFF\0a\0\r\0", 7)}) {
        TextInputStream stream = detected(bytes);
        EXPECT_EQ(messageOf([&] { allLines(stream); }), message);
    }
}

TEST_P(SourcesTest, ReadAllFoldsCrLfAndDecodes) {
    struct Case {
        std::string bytes;
        std::u32string all;
    };
    // After the mark, E2 82 AC decodes to the one code point U+20AC; without it the same bytes are
    // three characters. Of CR CR LF only the last two fold, which leaves CR LF in the result.
    Case const cases[] = {
        {"a\r\nb\r\n", U"a\nb\n"},
        {"", U""},
        {"\xEF\xBB\xBF\xE2\x82\xAC\r\r\n", U"\u20AC\r\n"},
        {"\xE2\x82\xAC", U"\u00E2\u0082\u00AC"},
    };
    for (Case const& c : cases) {
        TextInputStream stream = detected(c.bytes);
        EXPECT_EQ(text(stream.readAll()), c.all);
        // Reading on at the end is no error: readAll gives an empty text and readLine gives no
        // value.
        EXPECT_EQ(text(stream.readAll()), U"");
        EXPECT_FALSE(stream.readLine());
    }
}

TEST_P(SourcesTest, NumbersAreWhitespaceDelimitedSpans) {
    TextInputStream ints = detected("  42\n7");
    int i = 0;
    int j = 0;
    ints >> i >> j;
    EXPECT_EQ(i, 42);
    EXPECT_EQ(j, 7);
    // With no span left, the operator fails with the same message as for text that is no number.
    EXPECT_EQ(messageOf([&] { ints >> i; }), "Failed to read int from the TextInputStream.");

    TextInputStream floats = detected("1.5e3 abc 12abc 1,5 -0.25");
    float f = 0;
    floats >> f;
    EXPECT_EQ(f, 1500.0f);
    // The span abc is consumed although it fails, so the next read starts at 12abc.
    EXPECT_EQ(messageOf([&] { floats >> f; }), "Failed to read float from the TextInputStream.");
    // A leading number is enough and the rest of its span is dropped: 12abc gives 12, and 1,5
    // gives 1 with nothing left over for the read of -0.25.
    floats >> i;
    EXPECT_EQ(i, 12);
    floats >> f;
    EXPECT_EQ(f, 1.0f);
    floats >> f;
    EXPECT_EQ(f, -0.25f);
    EXPECT_EQ(messageOf([&] { floats >> f; }), "Failed to read float from the TextInputStream.");

    // Eleven digits exceed an int of 32 bits. That is a failure and not a clamped value.
    TextInputStream overflow = detected("99999999999");
    EXPECT_EQ(messageOf([&] { overflow >> i; }), "Failed to read int from the TextInputStream.");

    std::string big = "\xFE\xFF";
    // A zero high byte before each ASCII character makes UTF-16 in the big-endian order that the
    // mark announces.
    for (char const c : std::string(" 3 -8")) {
        big += '\0';
        big += c;
    }
    TextInputStream utf16 = detected(big);
    utf16 >> i >> j;
    EXPECT_EQ(i, 3);
    EXPECT_EQ(j, -8);
}

INSTANTIATE_TEST_SUITE_P(TextInputStream, SourcesTest, ::testing::Values(Source::Seekable, Source::Plain));

namespace {

// A wide-character facet with a comma as decimal point. A parser that followed the global locale
// would stop at the point in 1.5e3.
struct CommaDecimal : std::numpunct<wchar_t> {
    wchar_t do_decimal_point() const override { return L','; }
};

} // namespace

TEST(TextInputStreamTest, NumbersIgnoreTheProcessLocale) {
    // The new locale owns the facet and deletes it with the last locale that uses it.
    std::locale const previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    std::string const bytes = "1.5e3";
    TextInputStream stream(makeAutoPtr<MemoryInputStream>(bytes.data(), 5), TextEncoding::Ascii);
    float f = 0;
    // The macro catches an exception, so the line that restores the global locale is reached even
    // when the read fails.
    EXPECT_NO_THROW(stream >> f);
    std::locale::global(previous);
    EXPECT_EQ(f, 1500.0f);
}

TEST(TextInputStreamTest, UninitialisedAndInvalidEncodings) {
    std::string const uninitialised = "Using unitialized TextInputStream";
    // The constructor itself refuses a null stream, with the same text that a default-built object
    // gives on reading.
    EXPECT_EQ(messageOf([] { TextInputStream stream(AutoPtr<BinaryInputStream>(), TextEncoding::Ascii); }),
              uninitialised);
    TextInputStream unset;
    // A default-built object can be asked for its encoding, but reading from it throws.
    EXPECT_EQ(unset.encoding(), TextEncoding::Detect);
    int i = 0;
    EXPECT_EQ(messageOf([&] { unset.readLine(); }), uninitialised);
    EXPECT_EQ(messageOf([&] { unset.readAll(); }), uninitialised);
    EXPECT_EQ(messageOf([&] { unset >> i; }), uninitialised);

    std::string const bytes = "1 2 3";
    TextInputStream invalid(makeAutoPtr<MemoryInputStream>(bytes.data(), 5), TextEncoding(9));
    // Searching backwards from position 0 tests for the prefix alone, so the text after STOP@ is
    // left open. Construction accepts the invalid encoding; the reads are what throw.
    EXPECT_EQ(messageOf([&] { invalid.readLine(); }).rfind("STOP@", 0), 0u);
    EXPECT_EQ(messageOf([&] { invalid.readAll(); }).rfind("STOP@", 0), 0u);
    EXPECT_EQ(messageOf([&] { invalid >> i; }).rfind("STOP@", 0), 0u);
}

TEST(TextInputStreamTest, OpensFilesWithDetection) {
    TemporaryFolder dir;
    // The mark and four little-endian units, o k CR LF: 2 + 4 * 2 = 10 bytes.
    writeFile(dir.file("t.txt"), std::string("\xFF\xFE" "o\0k\0\r\0\n\0", 10));
    TextInputStream stream(dir.filePath("t.txt"));
    EXPECT_EQ(stream.encoding(), TextEncoding::Utf16LittleEndian);
    EXPECT_EQ(allLines(stream), std::vector<std::u32string>{U"ok"});
    EXPECT_EQ(messageOf([&] { TextInputStream missing(dir.filePath("none.txt")); }),
              "Cannot open/read/write file '" + dir.file("none.txt") + "'");
}

TEST(TextReadingTest, SpansSkipWhitespaceAndConsumeOneAfter) {
    PlainSource source("  42\t7\n\x80x");
    std::vector<std::u32string> spans;
    while (Optional<String> const span = readSpanUtf8(source, ReadCharFlags())) {
        spans.push_back(text(*span));
    }
    // Bytes from 128 on are no whitespace: the invalid UTF-8 span decodes to the empty text.
    EXPECT_EQ(spans, (std::vector<std::u32string>{U"42", U"7", U""}));

    // The byte A0 stays inside the span as U+00A0 and doesn't end it. The one space after y is
    // consumed with the span, so the second call finds nothing.
    PlainSource ascii(" \x80x\xA0y ");
    EXPECT_EQ(text(readSpanAscii(ascii, ReadCharFlags()).value()), U"\u0080x\u00A0y");
    EXPECT_FALSE(readSpanAscii(ascii, ReadCharFlags()));
}

TEST(TextReadingTest, NulDelimitedUtf8Names) {
    // The 13 bytes hold two names and one empty name, each ended by a zero byte. After the last
    // zero there is no further name, so the loop ends with three.
    PlainSource source(std::string("alpha\0b\xC3\xA9ta\0\0", 13));
    std::vector<std::u32string> names;
    while (Optional<String> const name = readLineUtf8(source, '\0', ReadCharFlags())) {
        names.push_back(text(*name));
    }
    EXPECT_EQ(names, (std::vector<std::u32string>{U"alpha", U"b\u00E9ta", U""}));
}

TEST(TextReadingTest, CrBeforeTheEndOrAnOddByteStaysACr) {
    PlainSource source("a\r");
    ReadCharFlags const flags(ReadCharFlag::CrLfToLf);
    EXPECT_EQ(readChar<char>(source, flags).value(), 'a');
    // Folding needs a look at what follows the CR. Here nothing does, so the CR is delivered as it
    // is and the next read reports the end.
    EXPECT_EQ(readChar<char>(source, flags).value(), '\r');
    EXPECT_FALSE(readChar<char>(source, flags));

    // A CR unit followed by a lone byte: the byte goes back and the next read reports it.
    PlainSource odd(std::string("\r\0x", 3));
    EXPECT_EQ(readChar<char16_t>(odd, flags).value(), u'\r');
    EXPECT_THROW(readChar<char16_t>(odd, flags), Exception);
}
