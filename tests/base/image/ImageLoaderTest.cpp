/*
 * Tests how pictures are loaded from paths and streams, mostly through the errors that come back.
 * The Image constructor and load report failure by throwing, while makeImage returns the message
 * in an Expected, and both ways are exercised. The inputs are a hand-written TGA of one pixel,
 * bytes too short for any TGA, and an EXR cut off at its end.
 */
#include "base/image/ImageLoader.h"
#include "base/common/Exception.h"
#include "base/io/FilePath.h"
#include "tests/base/image/ImageFiles.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

namespace Tessra {
namespace {

// Registered during static initialisation, before the tests run; GoogleTest takes ownership of the
// environment and deletes it.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

TEST(ImageLoaderTest, PathOpensTheFileBeforeChoosingTheFormat) {
    Testing::TemporaryFolder const folder;
    try {
        // Both the file and its extension are bad, so the message tells which check came first.
        Image const image(folder.filePath("missing.jpe"), ImageFormat::FROM_FILE_NAME);
        ADD_FAILURE();
    } catch (Exception const& error) {
        EXPECT_EQ(error.getMessage(), Exception::fileAccess(folder.filePath("missing.jpe")).getMessage());
    }

    // The explicit length 18 is needed because the header contains zero bytes, at which a plain
    // literal would end. The pixel "abc" is stored as blue, green, red, hence the 'c' expected
    // first below.
    std::string const tga = std::string("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x18\0", 18) + "abc";
    Testing::writeFile(folder.file("image.jpe"), tga);
    Expected<Image, String> const unknown = makeImage(folder.filePath("image.jpe"), ImageFormat::FROM_FILE_NAME);
    ASSERT_FALSE(unknown.hasValue());
    EXPECT_EQ(unknown.error(), String("Unrecognized bitmap format in filename \"") + folder.filePath("image.jpe").genericStr() + "\"");

    // The same bytes under a known extension, and with the format given.
    Testing::writeFile(folder.file("image.TGA"), tga);
    // The upper-case extension also shows that letter case does not matter.
    Expected<Image, String> const byName = makeImage(folder.filePath("image.TGA"), ImageFormat::FROM_FILE_NAME);
    ASSERT_TRUE(byName.hasValue());
    EXPECT_EQ(byName.value().data()[0], 'c');
    EXPECT_TRUE(makeImage(folder.filePath("image.jpe"), ImageFormat::TGA).hasValue());
}

TEST(ImageLoaderTest, MakeImageReturnsTheDecodersMessage) {
    // Ten bytes cannot hold the 18-byte TGA header.
    Testing::Bytes const truncated(10, 0);
    Io::MemoryInputStream stream(truncated.data(), std::int64_t(truncated.size()));
    Expected<Image, String> const result = makeImage(stream, ImageFormat::TGA);
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error(), String("Could not load object from the stream."));
}

TEST(ImageLoaderTest, FailedLoadLeavesNoPartialPicture) {
    Testing::Bytes const good = Testing::makeExr({2, 2}, {{"Y", {1, 2, 3, 4}}});
    Image image = Testing::decode(good, ImageFormat::EXR);
    // Dropping the last 8 bytes damages the pixel data but leaves the header at the front whole,
    // so the load fails only after the picture's size can be known.
    Testing::Bytes const bad(good.begin(), good.end() - 8);
    Io::MemoryInputStream stream(bad.data(), std::int64_t(bad.size()));
    EXPECT_THROW(image.load(stream, ImageFormat::EXR), Exception);
    // The earlier, valid picture is gone too: a failed load leaves the image empty instead of
    // restoring what it held.
    EXPECT_EQ(image.data().size(), 0);
    EXPECT_EQ(image.descriptor().pixelFormat, Image::PixelFormat::NONE);
}

} // namespace
} // namespace Tessra
