/*
 * Pins down what loading and saving do in a process where no toolkit codec is installed. Asking
 * for the codec throws, makeImage hands back the message as an error value, and saveImage throws
 * an exception carrying the same message. A TGA picture still decodes, so the failures come from
 * the absent codec and not from the loading path itself.
 */
#include "base/image/ImageCodec.h"

#include "base/common/Exception.h"
#include "base/image/Image.h"
#include "base/image/ImageLoader.h"
#include "base/image/ImageSaver.h"
#include "base/io/MemoryInputStream.h"
#include "tests/support/FunctionBitmap.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

// This program never starts the library: no codec of the toolkit's formats is installed.
namespace Tessra {
namespace {

String const NOT_STARTED("No image codec of the user-interface toolkit: the library has not been started");

TEST(ImageCodecTest, WithoutTheLibraryTheToolkitFormatsFailClearlyAndTheOwnDecodersWork) {
    EXPECT_THROW(imageCodec(), Exception);

    // Only the start of a PNG signature; the same bytes serve all four formats, because the
    // expected error does not depend on the content.
    std::vector<std::uint8_t> const bytes = {0x89, 'P', 'N', 'G', 0, 0, 0, 0};
    for (ImageFormat const format : {ImageFormat::BMP, ImageFormat::PNG, ImageFormat::JPEG, ImageFormat::GIF}) {
        SCOPED_TRACE(int(format));
        Io::MemoryInputStream stream(bytes.data(), std::int64_t(bytes.size()));
        Expected<Image, String> const result = makeImage(stream, format);
        ASSERT_FALSE(result.hasValue());
        EXPECT_EQ(result.error(), NOT_STARTED);
    }

    // An uncompressed 1 x 1 true-colour TGA: the library's own decoder needs no start-up.
    std::vector<std::uint8_t> const tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 30, 20, 10};
    // After the 18-byte header the pixel is stored as blue 30, green 20, red 10, so a first
    // decoded byte of 10 shows that the decoder puts red first.
    Io::MemoryInputStream stream(tga.data(), std::int64_t(tga.size()));
    Expected<Image, String> const result = makeImage(stream, ImageFormat::TGA);
    ASSERT_TRUE(result.hasValue());
    EXPECT_EQ(result.value().data()[0], 10);
}

TEST(ImageCodecTest, WithoutTheLibraryAToolkitFormatWritesNothing) {
    Testing::TemporaryFolder const folder("tessraImageCodecTest");
    // The picture has pixels, so a save cannot fail here for being empty.
    Testing::FunctionBitmap bitmap(Pixel(2, 2), [](Pixel) { return Float4(0.5f, 0.5f, 0.5f, 1.0f); });
    for (char const* const name : {"picture.png", "picture.tif", "picture.jpg"}) {
        SCOPED_TRACE(name);
        try {
            saveImage(folder.filePath(name), bitmap, false, ImageFormat::FROM_FILE_NAME);
            ADD_FAILURE() << "saved without a codec";
        } catch (Exception const& error) {
            EXPECT_EQ(error.getMessage(), NOT_STARTED);
        }
    }
    // Neither the targets nor their temporaries are left behind.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

} // namespace
} // namespace Tessra
