/*
 * Feeds a request reader in-memory byte streams and checks what it parses, refuses and bounds.
 * Each request is a header of quality, width, height and file name, then a material text that runs
 * to a NUL or to the end of the input. The reader is called repeatedly on one stream buffer, so
 * every call must leave the position just behind the request it returned. Malformed input is
 * checked through the exact text of the exception.
 */
#include "standalone/MaterialPreviewRequest.h"

#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace Tessra {
namespace {

using namespace std::string_literals;

// The text's code units, each as a number.
std::vector<int> unitsOf(String const& text) {
    std::vector<int> units;
    for (int k = 0; k < text.length(); ++k) {
        units.push_back(int(text[k]));
    }
    return units;
}

// The cast through unsigned char makes the byte 0xE9 count as 233 even where char is signed;
// without it the unit would be -23 and never match the String's code unit.
std::vector<int> unitsOf(std::string const& bytes) {
    std::vector<int> units;
    for (char const byte : bytes) {
        units.push_back(int(static_cast<unsigned char>(byte)));
    }
    return units;
}

TEST(MaterialPreviewRequestTest, RequestsFollowOneAnother) {
    // The s suffix keeps the embedded NUL in the string. White space behind that NUL is skipped
    // before the next header, whose words a tab may separate as well as a space.
    std::stringbuf input("1 64 64 out.png\n<a/>\xE9\0  \n 2.5\t32 16 sub/b.exr <b/>"s);
    MaterialPreviewRequestReader reader(input);

    Optional<MaterialPreviewRequest> const first = reader.next();
    ASSERT_TRUE(first.hasValue());
    EXPECT_EQ(1.f, first.value().quality);
    EXPECT_EQ(64, first.value().width);
    EXPECT_EQ(64, first.value().height);
    EXPECT_EQ(String("out.png"), first.value().file.nativeStr());
    // The line end after the file name opens the text; a byte above 127 is the same code point.
    EXPECT_EQ(unitsOf("\n<a/>\xE9"s), unitsOf(first.value().materialText));
    // False because a NUL closed this text; the second request has none and runs to the end of the
    // input, so its flag is true.
    EXPECT_FALSE(first.value().endedInput);

    Optional<MaterialPreviewRequest> const second = reader.next();
    ASSERT_TRUE(second.hasValue());
    EXPECT_EQ(2.5f, second.value().quality);
    EXPECT_EQ(32, second.value().width);
    EXPECT_EQ(16, second.value().height);
    EXPECT_EQ(String("sub/b.exr"), second.value().file.nativeStr());
    EXPECT_EQ(unitsOf(" <b/>"s), unitsOf(second.value().materialText));
    EXPECT_TRUE(second.value().endedInput);
}

TEST(MaterialPreviewRequestTest, OnlyWhiteSpaceAfterARequestEndsTheInput) {
    for (std::string const& text : {"0.5 8 8 a.png\0"s, "0.5 8 8 a.png\0 \r\n\t"s}) {
        std::stringbuf input(text);
        MaterialPreviewRequestReader reader(input);
        ASSERT_TRUE(reader.next().hasValue());
        EXPECT_FALSE(reader.next().hasValue());
    }
    std::stringbuf empty(" \n"s);
    EXPECT_FALSE(MaterialPreviewRequestReader(empty).next().hasValue());

    // A quality of nan passes the reader as a number, so its caller has to deal with it.
    std::stringbuf nan("nan 8 8 a.png\0"s);
    EXPECT_TRUE(std::isnan(MaterialPreviewRequestReader(nan).next().value().quality));
}

TEST(MaterialPreviewRequestTest, MalformedHeadersAreRefused) {
    struct Case {
        std::string input;
        std::string error;
    };
    std::string const wrong = "Wrong stdin input";
    // A lone NUL is a request with an empty header, hence an error, unlike input of white space
    // alone. 99999999999 does not fit a 32-bit int.
    Case const cases[] = {
        {"1 64"s, wrong},
        {"1 64 64"s, wrong},
        // The file name must be followed by the text or its NUL.
        {"1 64 64 a.png"s, wrong},
        {"\0"s, wrong},
        {"1 64x 64 a.png\0"s, wrong},
        // Numbers are read in the C locale.
        {"1,5 64 64 a.png\0"s, wrong},
        {"1 6.4 64 a.png\0"s, wrong},
        {"1 64 99999999999 a.png\0"s, wrong},
        {"q 64 64 a.png\0"s, wrong},
        {"1 64 64 \xE9.png\0"s, "The output file name of a request is not UTF-8 text"},
        {"1 64 64 " + std::string(5000, 'a') + "\0"s, "A request's header word is longer than the limit of 4096 bytes"},
    };
    for (Case const& test : cases) {
        std::stringbuf input(test.input);
        MaterialPreviewRequestReader reader(input);
        EXPECT_EQ(test.error, Testing::messageOf([&] { reader.next(); })) << test.input.substr(0, 40);
    }
}

TEST(MaterialPreviewRequestTest, LongTextsCrossTheReadingChunks) {
    // Texts that end just before, on and after the 64 KiB chunks the reader takes.
    for (std::size_t const length : {65534u, 65535u, 65536u, 200000u}) {
        // The line end counts towards the length: 65534 is one line end and 65533 letters.
        std::string const text = "\n" + std::string(length - 1, 'x');
        std::stringbuf input("1 8 8 a.png" + text + "\0"s + "1 8 8 b.png" + text);
        MaterialPreviewRequestReader reader(input);
        EXPECT_EQ(int(length), reader.next().value().materialText.length()) << length;
        MaterialPreviewRequest const last = reader.next().value();
        EXPECT_EQ(int(length), last.materialText.length()) << length;
        EXPECT_TRUE(last.endedInput);
    }
}

// Endless bytes of a material text after one header.
class EndlessText : public std::streambuf {
public:
    EndlessText() : mHeader("1 8 8 a.png ") { setg(mHeader.data(), mHeader.data(), mHeader.data() + mHeader.size()); }

protected:
    // Never reports the end, so only the reader's own limit can stop the reading: 1024 refills of
    // 65536 bytes make 64 MiB. The chunk is a member because the get area still points into it
    // after the return.
    int_type underflow() override {
        mChunk.assign(1 << 16, 'a');
        setg(mChunk.data(), mChunk.data(), mChunk.data() + mChunk.size());
        return traits_type::to_int_type(mChunk[0]);
    }

private:
    std::string mHeader;
    std::string mChunk;
};

TEST(MaterialPreviewRequestTest, TheMaterialTextIsBounded) {
    EndlessText input;
    MaterialPreviewRequestReader reader(input);
    EXPECT_EQ("The material text of a request is longer than the limit of 64 MiB",
              Testing::messageOf([&] { reader.next(); }));
}

} // namespace
} // namespace Tessra
