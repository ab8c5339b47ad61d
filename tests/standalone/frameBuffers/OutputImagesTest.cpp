/*
 * Follows rendered images from the frame buffer to files on disk. outputImagePath derives a file
 * name for each element, and saveOutputImages reads the main image as element -1, then the
 * elements from 0 upwards, and writes one file for each. The fake frame buffer records the
 * readouts, while the files are checked in a temporary folder. A separate test covers the iterator
 * that presents a bitmap's colour and alpha.
 */
#include "standalone/frameBuffers/OutputImages.h"

#include "standalone/frameBuffers/RgbaBitmapIterator.h"

#include "base/common/Exception.h"
#include "base/image/LoadImage.h"
#include "tests/standalone/frameBuffers/FakeFrameBuffer.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace Tessra {
namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

FilePath pathOf(std::string const& text) {
    return FilePath(String::fromUtf8(text.c_str()));
}

// Returns paths relative to the folder with forward slashes, so they compare with plain literals
// on any platform. The set removes the dependence on directory order, which is unspecified.
// Directories are left out.
std::set<std::string> filesBelow(std::filesystem::path const& folder) {
    std::set<std::string> files;
    for (auto const& item : std::filesystem::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) {
            files.insert(std::filesystem::relative(item.path(), folder).generic_string());
        }
    }
    return files;
}

TEST(OutputImagesTest, ElementImagesAreNamedBesideTheOutputAndNeverLeaveItsFolder) {
    struct Case {
        char const* path;
        char const* element;
        char const* expected;
    };
    Case const cases[] = {
        {"/renders/out.png", "", "/renders/out.png"},
        {"/renders/out.png", "A", "/renders/outA.png"},
        {"out.png", "zDepth", "outzDepth.png"},
        {"/out.png", "A", "/outA.png"},
        {"/renders/shot.v2.exr", "Alpha", "/renders/shot.v2Alpha.exr"},
        {"/renders.d/out", "B", "/renders.d/outB"},
        {"/renders/out.png", "../x", "/renders/out.._x.png"},
        {"/renders/out.png", "..", "/renders/out__.png"},
        {"/renders/out.png", "a/b\\c:d", "/renders/outa_b_c_d.png"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(outputImagePath(pathOf(c.path), String(c.element)).genericStr(), String(c.expected))
            << c.path << " + " << c.element;
    }
}

TEST(OutputImagesTest, RegionFlagsFollowTheSwitches) {
    struct Case {
        bool colorMapped;
        bool withAlpha;
        std::uint32_t flags;
    };
    Testing::TemporaryFolder const folder;
    // The switches act independently on the flags: colour mapping adds 6 (49 to 55, 57 to 63) and
    // alpha adds 8 (49 to 57, 55 to 63).
    for (Case const c : {Case{true, false, 55}, Case{true, true, 63}, Case{false, false, 49}, Case{false, true, 57}}) {
        // A new frame buffer for each case keeps its record down to the one readout.
        Testing::FakeFrameBuffer frameBuffer;
        // With no elements given, only the main image is read, as element -1.
        saveOutputImages(pathOf(folder.file("flags.exr")), frameBuffer, {}, c.colorMapped, c.withAlpha);
        ASSERT_EQ(frameBuffer.regions.size(), 1u);
        EXPECT_EQ(frameBuffer.regions[0].first, -1);
        EXPECT_EQ(frameBuffer.regions[0].second, c.flags) << c.colorMapped << c.withAlpha;
    }
}

TEST(OutputImagesTest, MainImageThenEveryElementIsWrittenInTheFolder) {
    Testing::TemporaryFolder const folder;
    // The output goes one level below the scanned folder, so if "../x" escaped from "out", its
    // file would still be found and would break the comparison of names.
    std::filesystem::create_directories(folder.file("out"));
    Stack<SharedPtr<IRenderElement>> elements;
    elements.push(makeSharedPtr<Testing::NamedElement>(String("A")));
    elements.push(makeSharedPtr<Testing::NamedElement>(String("../x")));
    Testing::FakeFrameBuffer frameBuffer;

    saveOutputImages(pathOf(folder.file("out/render.exr")), frameBuffer, elements, false, false);

    // The number of readouts is asserted first because the next lines index the vector.
    ASSERT_EQ(frameBuffer.regions.size(), 3u);
    EXPECT_EQ(frameBuffer.regions[0].first, -1);
    EXPECT_EQ(frameBuffer.regions[1].first, 0);
    EXPECT_EQ(frameBuffer.regions[2].first, 1);
    EXPECT_EQ(filesBelow(folder.path()), (std::set<std::string>{"out/render.exr", "out/renderA.exr", "out/render.._x.exr"}));

    // Raw values are written unchanged: each file holds its own readout (blue tells the element,
    // red the column).
    Bitmap<Rgb, true> image;
    // Element A is index 0, so its blue must be 0.375. The main image would give 0.25 and the
    // second element 0.5, so swapped files are noticed.
    loadImage(pathOf(folder.file("out/renderA.exr")), image, nullptr, ImageFormat::EXR);
    ASSERT_EQ(image.size(), Pixel(Testing::FakeFrameBuffer::WIDTH, Testing::FakeFrameBuffer::HEIGHT));
    for (int y = 0; y < Testing::FakeFrameBuffer::HEIGHT; ++y) {
        for (int x = 0; x < Testing::FakeFrameBuffer::WIDTH; ++x) {
            Rgb const expected = Testing::FakeFrameBuffer::pattern(0, x, y);
            EXPECT_FLOAT_EQ(image(x, y).r, expected.r) << x << "," << y;
            EXPECT_FLOAT_EQ(image(x, y).b, expected.b) << x << "," << y;
        }
    }
}

TEST(OutputImagesTest, IteratorPresentsRowsAndAlphaOfTheReadout) {
    Bitmap<Rgb, false> region(Pixel(3, 2));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            region(x, y) = Rgb(float(x), float(y), 0.5f);
            // Alpha rises from 0 at (0, 0) to 0.75 at (2, 1). These values are exact in binary,
            // which is why the checks below can use plain equality.
            region(x, y).w = 0.25f * float(x + y);
        }
    }
    RgbaBitmapIterator<false> iterator(region);
    EXPECT_EQ(iterator.getSize(), Pixel(3, 2));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // No pixel has alpha -1, so a getPixel that left the argument untouched would fail.
            float alpha = -1.f;
            Float4 const colour = iterator.getPixel(Pixel(x, y), alpha);
            EXPECT_EQ(colour[0], float(x));
            EXPECT_EQ(colour[1], float(y));
            EXPECT_EQ(colour[2], 0.5f);
            EXPECT_EQ(alpha, 0.25f * float(x + y));
        }
    }
}

// An image that cannot be written costs no other: every image is tried, then one exception names
// each failure and the images that were written.
TEST(OutputImagesTest, AnUnwritableImageCostsNoOtherImage) {
    Testing::TemporaryFolder const folder;
    // A directory already holds the name of element A's file, so opening that file for writing
    // fails. filesBelow skips directories, so it does not appear in the final set.
    std::filesystem::create_directories(folder.path() / "renderA.exr");
    Stack<SharedPtr<IRenderElement>> elements;
    elements.push(makeSharedPtr<Testing::NamedElement>(String("A")));
    elements.push(makeSharedPtr<Testing::NamedElement>(String("B")));
    Testing::FakeFrameBuffer frameBuffer;
    // The failure comes first, then the written images in the order they were tried: the main
    // image, then B, which follows the failed A.
    EXPECT_EQ(Testing::messageOf(
                  [&] { saveOutputImages(pathOf(folder.file("render.exr")), frameBuffer, elements, true, false); }),
              "Cannot open/read/write file '" + folder.file("renderA.exr") +
                  "': Is a directory\nThe images written: '" + folder.file("render.exr") + "', '" +
                  folder.file("renderB.exr") + "'");
    // All three images were read, so the failure of A did not end the loop.
    EXPECT_EQ(frameBuffer.regions.size(), 3u);
    EXPECT_EQ(filesBelow(folder.path()), (std::set<std::string>{"render.exr", "renderB.exr"}));
}

} // namespace
} // namespace Tessra
