/*
 * Writes small EXR files in memory, decodes them and checks pixel format, pixel values and error
 * texts. makeExr turns a layout and a list of channels into file bytes; decode() serves the cases
 * that must succeed, while the failing ones call makeImage on a stream to look at its error.
 * Channel values are listed from the top row down, but image row 0 is the bottom row, so expected
 * rows run the other way.
 */
#include "base/common/Exception.h"
#include "base/image/Image.h"
#include "base/image/ImageLoader.h"
#include "tests/base/image/ImageFiles.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

namespace Tessra {
namespace {

using Testing::Bytes;
using Testing::decode;
using Testing::ExrChannel;
using Testing::ExrLayout;
using Testing::makeExr;
using PixelFormat = Image::PixelFormat;

// Registered during static initialisation, so that the library is started before the first test
// runs. GoogleTest owns the object and deletes it; the pointer exists only to give the call a
// place at namespace scope.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// Compares lane by lane with a tolerance of a few units in the last place, since dividing by alpha
// rounds. A failure names the pixel and the lane.
void expectPixel(Image const& image, int const x, int const y, Float4 const expected) {
    Float4 const actual = image.getRgba(x, y);
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_FLOAT_EQ(actual[lane], expected[lane]) << "pixel (" << x << ", " << y << ") lane " << lane;
    }
}

TEST(ExrReaderTest, ChannelSetChoosesThePixelFormat) {
    struct Case {
        std::vector<char const*> names;
        PixelFormat format;
    };
    Case const cases[] = {
        {{"A", "B", "G", "R"}, PixelFormat::RGBA_FLOAT},
        {{"B", "G", "R", "Z"}, PixelFormat::RGB_FLOAT},
        {{"Y"}, PixelFormat::MONO_FLOAT},
    };
    for (Case const& c : cases) {
        std::vector<ExrChannel> channels;
        for (char const* const name : c.names) {
            // Each channel's value tells its name: R 1, G 2, B 3, A 4, anything else 5.
            std::string const text = name;
            float const value = text == "R" ? 1.0f : text == "G" ? 2.0f : text == "B" ? 3.0f : text == "A" ? 4.0f : 5.0f;
            channels.push_back({text, {value}});
        }
        Image const image = decode(makeExr({}, channels), ImageFormat::EXR);
        ASSERT_EQ(image.descriptor().pixelFormat, c.format) << c.names.size();
        EXPECT_EQ(image.descriptor().gamma, 1.0f);
        switch (c.format) {
        // With R 1, G 2, B 3 and A 4 the colours become 1/4, 2/4 and 3/4; alpha itself is left as
        // stored.
        case PixelFormat::RGBA_FLOAT:
            // Colours come back divided by alpha.
            expectPixel(image, 0, 0, Float4(0.25f, 0.5f, 0.75f, 4.0f));
            break;
        case PixelFormat::RGB_FLOAT:
            // The Z channel is passed over, and the missing alpha reads as 1.
            expectPixel(image, 0, 0, Float4(1.0f, 2.0f, 3.0f, 1.0f));
            break;
        // Only the lone Y channel gets here. Its name is none of R, G, B and A, so its value is 5,
        // which comes back in all three colours with an alpha of 1.
        default:
            expectPixel(image, 0, 0, Float4(5.0f, 5.0f, 5.0f, 1.0f));
        }
    }
}

TEST(ExrReaderTest, UnsupportedChannelSetFails) {
    // Two channels are too few for colour, and Z is tolerated beside B, G and R but not beside Y.
    for (std::vector<ExrChannel> const& channels :
         {std::vector<ExrChannel>{{"R", {1.0f}}, {"G", {1.0f}}}, std::vector<ExrChannel>{{"Y", {1.0f}}, {"Z", {1.0f}}}}) {
        Io::MemoryInputStream stream;
        Bytes const bytes = makeExr({}, channels);
        stream.set(bytes.data(), std::int64_t(bytes.size()));
        Expected<Image, String> const result = makeImage(stream, ImageFormat::EXR);
        ASSERT_FALSE(result.hasValue());
        EXPECT_EQ(result.error(), String("Unsupported EXR channel set."));
    }
}

TEST(ExrReaderTest, AlphaIsDividedOutAboveEpsilonOnly) {
    Bytes const bytes = makeExr({3, 1}, {{"R", {0.5f, 0.3f, 0.3f}},
                                         {"G", {0.25f, 0.2f, 0.2f}},
                                         {"B", {0.1f, 0.1f, 0.1f}},
                                         {"A", {0.5f, 0.0f, 1e-7f}}});
    Image const image = decode(bytes, ImageFormat::EXR);
    // Alpha 0.5 doubles the colours: 0.5 becomes 1, 0.25 becomes 0.5 and 0.1 becomes 0.2.
    expectPixel(image, 0, 0, Float4(1.0f, 0.5f, 0.2f, 0.5f));
    // An alpha of 0 must not be divided by, and 1e-7 is small enough to be treated alike: dividing
    // would turn 0.3 into about 3000000. Both pixels keep their stored colours and their own
    // alpha.
    expectPixel(image, 1, 0, Float4(0.3f, 0.2f, 0.1f, 0.0f));
    expectPixel(image, 2, 0, Float4(0.3f, 0.2f, 0.1f, 1e-7f));
}

// A 2 x 3 picture whose top row is red, middle row green and bottom row blue.
std::vector<ExrChannel> rowColors() {
    // Two values a row: the leading pair of ones in R is the top row, the middle pair in G the
    // next, the last pair in B the bottom.
    return {{"R", {1, 1, 0, 0, 0, 0}}, {"G", {0, 0, 1, 1, 0, 0}}, {"B", {0, 0, 0, 0, 1, 1}}};
}

TEST(ExrReaderTest, EveryLineOrderDecodesRightSideUp) {
    struct Case {
        char const* name;
        ExrLayout layout;
    };
    Case const cases[] = {
        {"increasing", {.width = 2, .height = 3}},
        {"decreasing", {.width = 2, .height = 3, .lineOrder = Imf::DECREASING_Y}},
        {"random tiles", {.width = 2, .height = 3, .lineOrder = Imf::RANDOM_Y, .tiled = true}},
        {"increasing tiles", {.width = 2, .height = 3, .tiled = true}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Image const image = decode(makeExr(c.layout, rowColors()), ImageFormat::EXR);
        // Whatever order the file stores its lines or tiles in, blue, the bottom row, is y 0 and
        // red is y 2.
        for (int x = 0; x < 2; ++x) {
            expectPixel(image, x, 0, Float4(0, 0, 1, 1));
            expectPixel(image, x, 1, Float4(0, 1, 0, 1));
            expectPixel(image, x, 2, Float4(1, 0, 0, 1));
        }
    }
}

TEST(ExrReaderTest, DataWindowAwayFromTheOriginIsReadIntoPlace) {
    struct Case {
        int originX;
        int originY;
    };
    for (Case const c : {Case{5, 7}, Case{-3, -2}, Case{1000, 0}}) {
        SCOPED_TRACE(c.originX);
        // The origin moves the window's coordinates, not the image's: a window starting at (5, 7)
        // still has its lower left pixel at image (0, 0). Negative origins matter because the
        // offset into the buffer then has the other sign.
        ExrLayout const layout{.width = 2, .height = 3, .originX = c.originX, .originY = c.originY};
        Image const image = decode(makeExr(layout, rowColors()), ImageFormat::EXR);
        ASSERT_EQ(image.descriptor().width, 2);
        ASSERT_EQ(image.descriptor().height, 3);
        // Three 4-byte floats a pixel and no padding between rows: 72 bytes.
        ASSERT_EQ(image.data().size(), 2 * 3 * 12);
        expectPixel(image, 1, 0, Float4(0, 0, 1, 1));
        expectPixel(image, 0, 2, Float4(1, 0, 0, 1));
    }
}

TEST(ExrReaderTest, DamagedFilesFailWithTheLibrarysMessage) {
    Bytes bytes = makeExr({.width = 4, .height = 4}, {{"Y", std::vector<float>(16, 1.0f)}});
    Bytes const notExr = Testing::bytesOf("not an image at all");
    // The first cut ends inside the header, the second loses the last 10 bytes of the file, and
    // the third input does not start as an EXR file does.
    for (Bytes const& file : {Bytes(bytes.begin(), bytes.begin() + 20), Bytes(bytes.begin(), bytes.end() - 10), notExr}) {
        Io::MemoryInputStream stream(file.data(), std::int64_t(file.size()));
        Expected<Image, String> const result = makeImage(stream, ImageFormat::EXR);
        ASSERT_FALSE(result.hasValue()) << file.size();
        // Only the frame around the message is compared, as the text between the parentheses comes
        // from the EXR library.
        EXPECT_TRUE(result.error().startsWith("Failed to load EXR (")) << result.error().asciiStr();
        EXPECT_TRUE(result.error().endsWith(").")) << result.error().asciiStr();
    }
}

} // namespace
} // namespace Tessra
