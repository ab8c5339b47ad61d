/*
 * Checks that a picture held in memory as an array of unsigned int decodes into a wxImage or a
 * wxBitmap, and that bad input gives an invalid object. The input is made at run time by saving a
 * small picture through wxWidgets. Decoding to a valid bitmap is checked where DISPLAY is set; the
 * case without a display lives in a disabled test, which the last test runs in a child process.
 */
#include "base/ui/EmbeddedImages.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>
#include <wx/mstream.h>

using namespace Tessra;

namespace {

// Registered during static initialisation, so it is in place before the tests run. GoogleTest owns
// the object; it must not be deleted here.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

bool displayExpected() {
    char const* const display = std::getenv("DISPLAY");
    return display && *display;
}

// A small PNG as the words an embedded image is stored in.
std::vector<unsigned int> pngWords(int& length) {
    wxImage picture(4, 3);
    picture.SetRGB(2, 1, 10, 200, 30);
    wxMemoryOutputStream output;
    EXPECT_TRUE(picture.SaveFile(output, wxBITMAP_TYPE_PNG));
    length = int(output.GetLength());
    // Rounds up so that the last, partly filled word exists. With 4-byte words, 70 bytes give (70
    // + 3) / 4 = 18 words, enough for CopyTo.
    std::vector<unsigned int> words((std::size_t(length) + sizeof(unsigned int) - 1) / sizeof(unsigned int));
    output.CopyTo(words.data(), std::size_t(length));
    return words;
}

} // namespace

TEST(EmbeddedImagesTest, DecodeFromMemory) {
    int length = 0;
    std::vector<unsigned int> const png = pngWords(length);
    wxImage const image = _wxConvertMemoryToImage(png.data(), length, wxBITMAP_TYPE_ANY);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetWidth(), 4);
    EXPECT_EQ(image.GetGreen(2, 1), 200);

    std::vector<unsigned int> const garbage(16, 0x12345678u);
    EXPECT_FALSE(_wxConvertMemoryToImage(garbage.data(), 64, wxBITMAP_TYPE_ANY).IsOk());
    // The whole PNG is still in the buffer, so this fails only if the decoder keeps to the length
    // it is given.
    EXPECT_FALSE(_wxConvertMemoryToImage(png.data(), length / 2, wxBITMAP_TYPE_ANY).IsOk());
    EXPECT_FALSE(_wxConvertMemoryToImage(nullptr, 100, wxBITMAP_TYPE_ANY).IsOk());
    EXPECT_FALSE(_wxConvertMemoryToImage(png.data(), -1, wxBITMAP_TYPE_ANY).IsOk());
    EXPECT_FALSE(_wxConvertMemoryToBitmap(garbage.data(), 64, wxBITMAP_TYPE_ANY).IsOk());

    if (displayExpected()) {
        wxBitmap const bitmap = _wxConvertMemoryToBitmap(png.data(), length, wxBITMAP_TYPE_ANY);
        ASSERT_TRUE(bitmap.IsOk());
        EXPECT_EQ(bitmap.GetWidth(), 4);
        EXPECT_EQ(bitmap.GetHeight(), 3);
    }
}

// Runs only in a child process started without a display by the test below.
TEST(EmbeddedImagesHeadlessTest, DISABLED_ImagesDecodeAndBitmapsAreInvalid) {
    int length = 0;
    std::vector<unsigned int> const png = pngWords(length);
    EXPECT_TRUE(_wxConvertMemoryToImage(png.data(), length, wxBITMAP_TYPE_ANY).IsOk());
    EXPECT_FALSE(_wxConvertMemoryToBitmap(png.data(), length, wxBITMAP_TYPE_ANY).IsOk());
}

TEST(EmbeddedImagesTest, WithoutADisplayOnlyImagesDecode) {
    Testing::ChildResult const child = Testing::runTestsInChild(
        "EmbeddedImagesHeadlessTest.DISABLED_ImagesDecodeAndBitmapsAreInvalid", {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(child.exitCode, 0) << child.standardError;
}
