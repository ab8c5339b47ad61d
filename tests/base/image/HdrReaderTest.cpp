/*
 * Builds Radiance pictures byte by byte and checks the decoded size, gamma and pixels, or the
 * message of the exception. HdrBytes gathers header text and scan line bytes into one string, and
 * decodeHdr reads it into a result that is asked for pixels by column and row. A pixel is a 32-bit
 * number with red in the top byte, then green, blue and the shared exponent. The last test calls
 * readRadianceHdr itself, to watch the allocation callback and the stream's position.
 */
#include "base/image/HdrReader.h"

#include "base/common/Exception.h"
#include "tests/base/image/HdrTestFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using Testing::DecodedHdr;
using Testing::decodeHdr;
using Testing::HdrBytes;

// The empty line at the end closes the settings, so a test appends the resolution line directly.
std::string const HEADER = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n";

// Gives the exception's text. A file that decodes after all yields a text no case expects, so the
// comparison fails under the case's name instead of passing unnoticed.
std::string messageOf(std::string const& bytes) {
    try {
        decodeHdr(bytes);
    } catch (Exception const& e) {
        return e.what();
    }
    return "<no exception>";
}

// Six flat pixels whose red bytes count 1 to 6 in file order.
std::string sixPixels(std::string const& resolution) {
    HdrBytes file;
    file.text(HEADER + resolution + "\n");
    for (int i = 1; i <= 6; ++i) {
        // The zeros after the red byte keep each pixel from being read as a marker: (1, 0, 0) is
        // no repeat, which needs three ones, and (2, 0, 0) does not open a run-length scan line,
        // which starts with 2, 2.
        file.bytes({i, 0, 0, 128});
    }
    return file.str();
}

struct FailureCase {
    char const* name;
    std::string bytes;
    char const* message;
};

TEST(HdrReaderTest, MalformedHeadersFailWithTheirMessage) {
    char const* const magic = "'#?RADIANCE' missing in the header";
    char const* const invalidHeader = "Not a Radiance HDR file. Invalid header.";
    char const* const resolution = "Not a Radiance HDR file. Invalid header line that specifies the image resolution.";
    // The resolution cases carry no pixel data, so their message shows that the line itself was
    // refused before any pixel was read. 2147483648 is one more than a signed 32-bit size holds.
    // In the last case each size fits, but 2147483647 x 2147483647 pixels of 4 bytes are about
    // 1.8e19 bytes, past the signed 64-bit maximum of about 9.2e18.
    std::vector<FailureCase> const cases = {
        {"empty file", "", magic},
        {"carriage return after the magic", "#?RADIANCE\r\n\n-Y 1 +X 1\n", magic},
        {"other magic", "#?RGBE\n\n-Y 1 +X 1\n", magic},
        {"end right after the magic line", "#?RADIANCE\n", "Not a Radiance HDR file. Eof reached while parsing the header."},
        {"other pixel encoding", "#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 1 +X 1\n",
         "Unsupported Radiance HDR file format: 32-bit_rle_xyze"},
        {"gamma of no number", "#?RADIANCE\nGAMMA=\".2\n\n-Y 1 +X 1\n",
         "The header's GAMMA \"\".2\" is no number above 0"},
        {"gamma of 0", "#?RADIANCE\nGAMMA=0\n\n-Y 1 +X 1\n", "The header's GAMMA \"0\" is no number above 0"},
        {"negative gamma", "#?RADIANCE\nGAMMA=-2.2\n\n-Y 1 +X 1\n", "The header's GAMMA \"-2.2\" is no number above 0"},
        {"infinite gamma", "#?RADIANCE\nGAMMA=1e99\n\n-Y 1 +X 1\n", "The header's GAMMA \"1e99\" is no number above 0"},
        {"header ends with the data", "#?RADIANCE\nSOFTWARE=x", invalidHeader},
        {"no resolution line", "#?RADIANCE\n\n", invalidHeader},
        {"empty resolution line", "#?RADIANCE\n\n\n", invalidHeader},
        {"carriage return after the resolution", HEADER + "-Y 2 +X 3\r\n", resolution},
        {"leading blank", HEADER + " -Y 2 +X 3\n", resolution},
        {"two blanks between fields", HEADER + "-Y 2  +X 3\n", resolution},
        {"size starting with 0", HEADER + "-Y 0 +X 3\n", resolution},
        {"lower-case axis", HEADER + "-y 2 +x 3\n", resolution},
        {"size beyond 32 bits", HEADER + "-Y 2147483648 +X 3\n", resolution},
        {"size of many digits", HEADER + "-Y 1 +X 123456789012345678901234567890\n", resolution},
        {"byte count beyond 64 bits", HEADER + "-Y 2147483647 +X 2147483647\n", resolution},
    };
    for (FailureCase const& c : cases) {
        EXPECT_EQ(messageOf(c.bytes), c.message) << c.name;
    }
}

TEST(HdrReaderTest, MalformedScanLinesFailWithTheirMessage) {
    char const* const corrupted = "Not a Radiance HDR file. Corrupted data.";
    char const* const truncated = "Could not load object from the stream.";
    // Data that contradicts the width is corrupted; data that agrees with it but ends early gives
    // the stream's message. For a width of 3, a run of 4 is too long, and so are 3 repeats after a
    // first pixel, as only two places are left. A repeat at the very start has no pixel to copy.
    // For the truncated flat picture, 2 x 2 pixels need 16 bytes and 12 are there.
    std::vector<FailureCase> const cases = {
        {"run-length scan line of the wrong length", HdrBytes().text(HEADER + "-Y 1 +X 256\n").bytes({2, 2, 0, 255}).str(),
         corrupted},
        {"run past the scan line", HdrBytes().text(HEADER + "-Y 1 +X 3\n").bytes({2, 2, 0, 3, 128 + 4, 9}).str(),
         corrupted},
        {"literal past the scan line", HdrBytes().text(HEADER + "-Y 1 +X 3\n").bytes({2, 2, 0, 3, 4, 1, 2, 3, 4}).str(),
         corrupted},
        {"repeat as the first pixel", HdrBytes().text(HEADER + "-Y 1 +X 3\n").bytes({1, 1, 1, 5}).str(), corrupted},
        {"repeat past the scan line",
         HdrBytes().text(HEADER + "-Y 1 +X 3\n").bytes({9, 9, 9, 128, 1, 1, 1, 3}).str(), corrupted},
        // Four empty repeats shift the next count by 32 bits, beyond any scan line.
        {"repeat count shifted beyond 32 bits",
         HdrBytes()
             .text(HEADER + "-Y 1 +X 3\n")
             .bytes({9, 9, 9, 128, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1})
             .str(),
         corrupted},
        {"flat data stops after three of four pixels",
         HdrBytes().text(HEADER + "-Y 2 +X 2\n").bytes({9, 9, 9, 128, 9, 9, 9, 128, 9, 9, 9, 128}).str(), truncated},
        {"run-length data stops inside a component",
         HdrBytes().text(HEADER + "-Y 1 +X 3\n").bytes({2, 2, 0, 3, 128 + 3, 7, 128 + 3}).str(), truncated},
        {"literal stops early", HdrBytes().text(HEADER + "-Y 1 +X 3\n").bytes({2, 2, 0, 3, 3, 7, 7}).str(), truncated},
    };
    for (FailureCase const& c : cases) {
        EXPECT_EQ(messageOf(c.bytes), c.message) << c.name;
    }
}

// Rows count from the bottom; the expected red bytes are listed row 0 first, left to right.
TEST(HdrReaderTest, ResolutionLinePlacesScanLines) {
    struct Case {
        char const* resolution;
        int width;
        int height;
        std::vector<int> redByRow;
    };
    // In "-Y 2 +X 3" the first scan line, 1 2 3, is the top row, so row 0 holds 4 5 6. With X
    // first a scan line is a column: in "+X 3 -Y 2" pixels 1 and 2 fill column 0 from the top
    // down, which makes row 0 read 2 4 6. Width is the X size in both orders.
    std::vector<Case> const cases = {
        {"-Y 2 +X 3", 3, 2, {4, 5, 6, 1, 2, 3}},
        {"+Y 2 +X 3", 3, 2, {1, 2, 3, 4, 5, 6}},
        {"-Y 2 -X 3", 3, 2, {6, 5, 4, 3, 2, 1}},
        {"+Y 2 -X 3", 3, 2, {3, 2, 1, 6, 5, 4}},
        {"+X 3 +Y 2", 3, 2, {1, 3, 5, 2, 4, 6}},
        {"-X 3 +Y 2", 3, 2, {5, 3, 1, 6, 4, 2}},
        {"+X 3 -Y 2", 3, 2, {2, 4, 6, 1, 3, 5}},
        // Only "-" is negative and only an "X" first selects the X-major order.
        {",Y 2 ,X 3", 3, 2, {1, 2, 3, 4, 5, 6}},
        {"+, 2 +Y 3", 3, 2, {1, 2, 3, 4, 5, 6}},
    };
    for (Case const& c : cases) {
        DecodedHdr const decoded = decodeHdr(sixPixels(c.resolution));
        // The sizes are asserted first because the loops below ask for pixels within them.
        ASSERT_EQ(decoded.info.width, c.width) << c.resolution;
        ASSERT_EQ(decoded.info.height, c.height) << c.resolution;
        std::vector<int> red;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                red.push_back(int(decoded.pixel(x, y) >> 24));
            }
        }
        EXPECT_EQ(red, c.redByRow) << c.resolution;
    }
}

TEST(HdrReaderTest, RunLengthScanLinesDecodeByComponent) {
    HdrBytes file;
    file.text(HEADER + "+Y 2 +X 4\n");
    // Scan line 0: red one run, green literals, blue an empty literal, literals and a run, exponent one run.
    file.bytes({2, 2, 0, 4});
    // A count above 128 is a run of count - 128 copies of the next byte, here four times 10; a
    // smaller count is followed by that many literal bytes.
    file.bytes({128 + 4, 10});
    file.bytes({4, 1, 2, 3, 4});
    // The count of 0 takes no further byte and fills no pixel, so blue becomes 5, 6, 7, 7.
    file.bytes({0, 2, 5, 6, 128 + 2, 7});
    file.bytes({128 + 4, 130});
    // Scan line 1: each component as four one-byte literals.
    file.bytes({2, 2, 0, 4});
    for (int component = 0; component < 4; ++component) {
        file.bytes({1, 11, 1, 12, 1, 13, 1, 14});
    }
    DecodedHdr const decoded = decodeHdr(file.str());
    // One byte from each component: red 10, green 1, blue 5, exponent 130.
    EXPECT_EQ(decoded.pixel(0, 0), 0x0A010582u);
    EXPECT_EQ(decoded.pixel(1, 0), 0x0A020682u);
    EXPECT_EQ(decoded.pixel(2, 0), 0x0A030782u);
    EXPECT_EQ(decoded.pixel(3, 0), 0x0A040782u);
    EXPECT_EQ(decoded.pixel(0, 1), 0x0B0B0B0Bu);
    EXPECT_EQ(decoded.pixel(3, 1), 0x0E0E0E0Eu);
}

TEST(HdrReaderTest, LongRunLengthScanLineCarriesItsLengthBigEndian) {
    HdrBytes file;
    // After the two marker bytes comes the length, 1 * 256 + 44 = 300, which has to equal the
    // width.
    file.text(HEADER + "-Y 1 +X 300\n").bytes({2, 2, 1, 44});
    for (int component = 0; component < 4; ++component) {
        // 127 + 127 + 46 = 300 pixels.
        file.bytes({128 + 127, 20 + component, 128 + 127, 30 + component, 128 + 46, 40 + component});
    }
    DecodedHdr const decoded = decodeHdr(file.str());
    EXPECT_EQ(decoded.pixel(0, 0), 0x14151617u);
    // Pixel 253 is the last of the second run and 254 the first of the third, as the first two
    // runs cover 254 pixels.
    EXPECT_EQ(decoded.pixel(253, 0), 0x1E1F2021u);
    EXPECT_EQ(decoded.pixel(254, 0), 0x28292A2Bu);
    EXPECT_EQ(decoded.pixel(299, 0), 0x28292A2Bu);
}

TEST(HdrReaderTest, OldStyleRepeatsShiftTheirCounts) {
    // (1, 1, 1, 3) then (1, 1, 1, 1) repeats 3 + 256 times; an ordinary pixel resets the shift.
    HdrBytes file;
    file.text(HEADER + "-Y 1 +X 263\n");
    // The pixel itself and its 259 repeats fill x 0 to 259. The second repeat directly follows the
    // first, so its count of 1 is shifted by 8 bits.
    file.bytes({10, 20, 30, 128, 1, 1, 1, 3, 1, 1, 1, 1});
    // Without the reset this count of 2 would be shifted by 16 bits to 131072, far past the three
    // pixels left.
    file.bytes({40, 50, 60, 129, 1, 1, 1, 2});
    DecodedHdr const decoded = decodeHdr(file.str());
    for (int x = 0; x < 260; ++x) {
        ASSERT_EQ(decoded.pixel(x, 0), 0x0A141E80u) << x;
    }
    for (int x = 260; x < 263; ++x) {
        EXPECT_EQ(decoded.pixel(x, 0), 0x28323C81u) << x;
    }
}

TEST(HdrReaderTest, ScanLinesChooseTheirEncodingOneByOne) {
    HdrBytes file;
    file.text(HEADER + "+Y 2 +X 2\n");
    // The first line is run-length coded, with one run of two for each component.
    file.bytes({2, 2, 0, 2, 128 + 2, 1, 128 + 2, 2, 128 + 2, 3, 128 + 2, 4});
    // These bytes do not start with 2, 2, so this line is read as flat: one pixel and one repeat
    // of it.
    file.bytes({5, 6, 7, 8, 1, 1, 1, 1});
    DecodedHdr const decoded = decodeHdr(file.str());
    EXPECT_EQ(decoded.pixel(1, 0), 0x01020304u);
    EXPECT_EQ(decoded.pixel(0, 1), 0x05060708u);
    EXPECT_EQ(decoded.pixel(1, 1), 0x05060708u);
}

TEST(HdrReaderTest, ExposureRescalesEveryPixel) {
    struct Case {
        char const* name;
        std::string headerLines;
        std::vector<int> pixel;
        std::uint32_t expected;
    };
    // Pixels are divided by the product of the exposures: dividing by 4 lowers the exponent from
    // 129 to 127 (0x7F), and dividing by 0.5 raises 128 to 129 (0x81). The pixel (10, 3, 77, 140)
    // has no component of 128 or more, so decoding and encoding it again would change its bytes;
    // getting them back exactly shows that these exposures skip the rescaling altogether.
    std::vector<Case> const cases = {
        {"two lines multiply to 4", "EXPOSURE=2\nEXPOSURE=2\n", {128, 64, 32, 129}, 0x8040207F},
        {"exposure below 1 brightens", "EXPOSURE=0.5\n", {200, 100, 0, 128}, 0xC8640081},
        {"a zero pixel stays zero", "EXPOSURE=3\n", {0, 0, 0, 0}, 0x00000000},
        {"a pixel at or below 1e-32 becomes zero", "EXPOSURE=1e33\n", {128, 128, 128, 129}, 0x00000000},
        {"exposure 1 keeps the bytes", "EXPOSURE=1\n", {10, 3, 77, 140}, 0x0A034D8C},
        {"exposure 0 keeps the bytes", "EXPOSURE=0\n", {10, 3, 77, 140}, 0x0A034D8C},
        {"negative exposure keeps the bytes", "EXPOSURE=-2\n", {10, 3, 77, 140}, 0x0A034D8C},
        {"exposure without a number reads as 0", "EXPOSURE=bright\n", {10, 3, 77, 140}, 0x0A034D8C},
        {"exposure that is not a number keeps the bytes", "EXPOSURE=nan\n", {10, 3, 77, 140}, 0x0A034D8C},
    };
    for (Case const& c : cases) {
        HdrBytes file;
        // Each setting brings its own line end, so the newline added here is the empty line that
        // closes the header.
        file.text("#?RADIANCE\n" + c.headerLines + "\n-Y 1 +X 1\n");
        file.bytes({c.pixel[0], c.pixel[1], c.pixel[2], c.pixel[3]});
        EXPECT_EQ(decodeHdr(file.str()).pixel(0, 0), c.expected) << c.name;
    }
}

TEST(HdrReaderTest, HeaderSettingsAreTrimmedAndUnknownLinesPassedOver) {
    HdrBytes file;
    // Blanks stand around the FORMAT key and value and before the gamma. An untrimmed format value
    // would be refused as another encoding.
    file.text("#?RADIANCE\n# made by hand\nSOFTWARE=test\nFORMAT = 32-bit_rle_rgbe \nGAMMA= 2.2\nexposure=4\n\n");
    file.text("-Y 1 +X 1\n").bytes({1, 2, 3, 4});
    DecodedHdr const decoded = decodeHdr(file.str());
    ASSERT_TRUE(decoded.info.gamma.hasValue());
    EXPECT_EQ(*decoded.info.gamma, 2.2f);
    // Keys are compared with their case: the lower-case exposure line changes nothing.
    EXPECT_EQ(decoded.pixel(0, 0), 0x01020304u);
}

TEST(HdrReaderTest, GammaIsAbsentWithoutItsLineAndFormatIsOptional) {
    HdrBytes file;
    file.text("#?RADIANCE\n\n-Y 1 +X 2\n").bytes({1, 2, 3, 4, 5, 6, 7, 8});
    DecodedHdr const decoded = decodeHdr(file.str());
    // The reader invents no default; the absence is left for the caller to interpret.
    EXPECT_FALSE(decoded.info.gamma.hasValue());
    EXPECT_EQ(decoded.pixel(1, 0), 0x05060708u);
}

TEST(HdrReaderTest, ReadsFromTheCurrentPositionAndStopsAfterThePicture) {
    std::string const picture = sixPixels("-Y 2 +X 3");
    // The prefix makes a reader that went back to the start miss the magic line, and the tail
    // shows whether it reads too far.
    std::string const bytes = "prefix" + picture + "tail";
    Io::MemoryInputStream stream(bytes.data(), std::int64_t(bytes.size()));
    stream.seekg(6, Io::SeekOrigin::Begin);
    Array<std::uint8_t, HeapAllocator, std::int64_t> pixels;
    std::int64_t requested = 0;
    // The reader learns the size from the header, asks for that many bytes and writes its pixels
    // through the returned pointer, so `pixels` must stay alive and keep its block until the call
    // returns.
    auto const allocate = makeWrapperFunction([&](std::int64_t const byteCount) {
        requested = byteCount;
        pixels.resize(byteCount, false);
        return pixels.data();
    });
    RadianceHdrInfo const info = readRadianceHdr(stream, allocate);
    EXPECT_EQ(info.width, 3);
    // 3 x 2 pixels of 4 bytes.
    EXPECT_EQ(requested, 24);
    // The position is exactly the end of the picture, so whatever follows in the stream can still
    // be read.
    EXPECT_EQ(stream.tellg(), std::int64_t(6 + picture.size()));
}

} // namespace
} // namespace Tessra
