/*
 * Decodes the embedded images and compares them with what the interface expects of their format,
 * size, transparency and pixels. An Image carries a name for failure messages along with the bytes
 * and their count, and decode turns it into a wxImage whose pixels can be read directly. Drawn
 * glyphs are checked by general properties, while the combo box and spinner arrows are recomputed
 * pixel by pixel from a rule. Sets of raw pixel bytes show that no picture was embedded twice
 * under different names.
 */
#include "base/ui/WindowImages.h"
#include "base/ui/EmbeddedImages.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/UiTesting.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>

using namespace Tessra;

namespace {

// The variable exists for its initializer, which registers the environment before main runs. The
// test framework owns the object from then on, so it is not deleted here.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// The data is an array of whole words but `size` counts bytes. It cannot be worked out from the
// number of words, since a size such as 378 is no multiple of 4 and leaves the last word partly
// unused.
struct Image {
    char const* name;
    unsigned int const* data;
    int size;
};

// Builds the three members from one identifier: IMAGE(EICON_ERROR) gives the text "EICON_ERROR",
// the array EICON_ERROR and the count EICON_ERROR_SIZE.
#define IMAGE(NAME)                                                                                                    \
    Image {                                                                                                            \
#NAME, NAME, NAME##_SIZE                                                                                       \
    }

wxImage decode(Image const& image) {
    return _wxConvertMemoryToImage(image.data, image.size, wxBITMAP_TYPE_ANY);
}

RgbBytes pixelOf(wxImage const& image, int const x, int const y) {
    return RgbBytes{image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

// The length comes from strlen, so a magic with a zero byte in it would be compared only up to
// that byte. The icon header further down starts with zeros and is therefore compared with an
// explicit length.
bool startsWith(Image const& image, char const* const magic) {
    return std::memcmp(image.data, magic, std::strlen(magic)) == 0;
}

} // namespace

TEST(WindowImagesTest, EveryImageDecodesToItsFormatSizeAndAlpha) {
    // A `side` of 0 means that the image is not square and its size is left to another test, as
    // for the combo box arrow of 15 by 20.
    struct Case {
        Image image;
        int side;
        bool alpha;
    };
    Case const cases[] = {
        {IMAGE(IMAGE_COMBOBOX), 0, false},       {IMAGE(EICON_ERROR), 20, true},
        {IMAGE(EICON_WARNING), 20, true},        {IMAGE(EICON_CLIPBOARD), 20, true},
        {IMAGE(EICON_DISMISS), 20, true},        {IMAGE(TESSRA_LOGO_ICON), 64, true},
        {IMAGE(IMAGE_CLIPBOARD), 20, true},      {IMAGE(IMAGE_SAVE), 20, true},
        {IMAGE(IMAGE_DUPLICATE), 20, true},      {IMAGE(IMAGE_REFRESH), 20, true},
        {IMAGE(IMAGE_ERASE), 20, true},          {IMAGE(IMAGE_STATS), 20, true},
        {IMAGE(IMAGE_REGION), 20, true},         {IMAGE(IMAGE_REGION_DISABLED), 20, true},
        {IMAGE(IMAGE_START), 20, true},          {IMAGE(IMAGE_START_IDLE), 20, true},
        {IMAGE(IMAGE_STOP), 20, true},           {IMAGE(IMAGE_STOP_IDLE), 20, true},
        {IMAGE(IMAGE_HISTORY_DELETE), 16, true}, {IMAGE(IMAGE_HISTORY_SAVE), 16, true},
        {IMAGE(IMAGE_HISTORY_RESUME), 16, true},
    };
    // Each key is the colour bytes followed by the alpha bytes, if there are any. Alpha has to be
    // part of it because two glyphs in the same flat colour may differ only in their transparency.
    // An image of 20 by 20 with alpha gives 1200 + 400 = 1600 bytes.
    std::set<std::string> pictures;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.image.name);
        EXPECT_TRUE(startsWith(c.image, "\x89PNG"));
        wxImage const image = decode(c.image);
        ASSERT_TRUE(image.IsOk());
        if (c.side > 0) {
            EXPECT_EQ(image.GetWidth(), c.side);
            EXPECT_EQ(image.GetHeight(), c.side);
        }
        EXPECT_EQ(image.HasAlpha(), c.alpha);
        if (c.alpha) {
            // A drawn glyph: some pixels clear, some opaque.
            int clear = 0;
            int opaque = 0;
            for (int y = 0; y < image.GetHeight(); ++y) {
                for (int x = 0; x < image.GetWidth(); ++x) {
                    // Each comparison adds 0 or 1, so these are pixel counts. Partly transparent
                    // edge pixels enter neither.
                    clear += image.GetAlpha(x, y) == 0;
                    opaque += image.GetAlpha(x, y) == 255;
                }
            }
            EXPECT_GT(clear, 0);
            EXPECT_GT(opaque, 8);
        }
        pictures.insert(std::string(reinterpret_cast<char const*>(image.GetData()),
                                    std::size_t(image.GetWidth() * image.GetHeight() * 3)) +
                        (c.alpha ? std::string(reinterpret_cast<char const*>(image.GetAlpha()),
                                               std::size_t(image.GetWidth() * image.GetHeight()))
                                 : std::string()));
    }
    // No two images are the same picture.
    EXPECT_EQ(pictures.size(), std::size(cases));
}

TEST(WindowImagesTest, ComboArrowMatchesItsPixelTable) {
    wxImage const image = decode(IMAGE(IMAGE_COMBOBOX));
    ASSERT_TRUE(image.IsOk());
    ASSERT_EQ(image.GetWidth(), 15);
    ASSERT_EQ(image.GetHeight(), 20);
    EXPECT_FALSE(image.HasAlpha());
    // The downward triangle: row r of 9 to 12 spans columns 5 + (r - 9) to 11 - (r - 9).
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 15; ++x) {
            // Row 9 spans columns 5 to 11 and each row below loses one at both ends, until row 12
            // has column 8 alone.
            bool const triangle = y >= 9 && y <= 12 && x >= 5 + (y - 9) && x <= 11 - (y - 9);
            // The two columns at the left edge are decided first; the triangle starts at column 5
            // and never meets them.
            RgbBytes const expected = x < 2      ? RgbBytes{37, 37, 37}
                                      : triangle ? RgbBytes{200, 200, 200}
                                                 : RgbBytes{68, 68, 68};
            ASSERT_EQ(pixelOf(image, x, y), expected) << x << ", " << y;
        }
    }
}

TEST(WindowImagesTest, SpinnerArrowsAreCompleteBmpFilesOfTheirPixelTable) {
    struct Case {
        Image image;
        bool up;
        RgbBytes fill;
        RgbBytes mark;
    };
    RgbBytes const grey{68, 68, 68};
    RgbBytes const blue{0, 114, 188};
    Case const cases[] = {
        {IMAGE(IMAGE_SPINNER_UPPER), true, grey, {200, 200, 200}},
        {IMAGE(IMAGE_SPINNER_LOWER), false, grey, {200, 200, 200}},
        {IMAGE(IMAGE_SPINNER_UPPER_HOVER), true, grey, blue},
        {IMAGE(IMAGE_SPINNER_LOWER_HOVER), false, grey, blue},
        {IMAGE(IMAGE_SPINNER_UPPER_CLICK), true, {0, 73, 122}, blue},
        {IMAGE(IMAGE_SPINNER_LOWER_CLICK), false, {0, 73, 122}, blue},
    };
    RgbBytes const frame{54, 54, 54};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.image.name);
        EXPECT_EQ(c.image.size, 378);
        EXPECT_TRUE(startsWith(c.image, "BM"));
        wxImage const image = decode(c.image);
        ASSERT_TRUE(image.IsOk());
        ASSERT_EQ(image.GetWidth(), 11);
        ASSERT_EQ(image.GetHeight(), 9);
        // Rows 1 to 9 of the table are y = 0 to 8 here; the triangle's rows 4 to 6 are y = 3 to 5.
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 11; ++x) {
                // The triangle's half width in this row, around column 5. Pointing up, it grows
                // from 0 at y = 3 to 2 at y = 5, where columns 3 to 7 are marked; pointing down,
                // it shrinks from 2 to 0.
                int const half = c.up ? y - 3 : 5 - y;
                bool const triangle = y >= 3 && y <= 5 && x >= 5 - half && x <= 5 + half;
                RgbBytes expected = c.fill;
                // The bottom row comes before the side columns because its corners differ between
                // the two arrows: 54 for the upper one and 70 for the lower, with 85 in between.
                // Tested later, those corners would be taken for ordinary frame pixels.
                if (y == 8) {
                    expected = x == 0 || x == 10 ? (c.up ? frame : RgbBytes{70, 70, 70}) : RgbBytes{85, 85, 85};
                } else if (y == 0 || x == 0 || x == 10) {
                    expected = frame;
                } else if (triangle) {
                    expected = c.mark;
                }
                ASSERT_EQ(pixelOf(image, x, y), expected) << x << ", " << y;
            }
        }
    }
}

TEST(WindowImagesTest, AnimationFramesAreIconsOfOneRevolution) {
    // Stops the test on a mismatch, since the loop indexes both arrays up to this count.
    ASSERT_EQ(ALL_ICONS_COUNT, 24);
    std::set<std::string> frames;
    for (int i = 0; i < ALL_ICONS_COUNT; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ALL_ICONS_SIZES[i], 842);
        Image const icon{"frame", ALL_ICONS[i], ALL_ICONS_SIZES[i]};
        // An icon directory of one image.
        EXPECT_EQ(std::memcmp(icon.data, "\0\0\1\0\1\0", 6), 0);
        wxImage const image = _wxConvertMemoryToImage(icon.data, icon.size, wxBITMAP_TYPE_ICO);
        ASSERT_TRUE(image.IsOk());
        EXPECT_EQ(image.GetWidth(), 15);
        EXPECT_EQ(image.GetHeight(), 15);
        EXPECT_FALSE(image.HasAlpha());
        EXPECT_EQ(pixelOf(image, 0, 0), (RgbBytes{68, 68, 68}));
        // Every frame has the background in its corner and white in its centre, so the revolution
        // shows only in the pixels between.
        EXPECT_EQ(pixelOf(image, 7, 7), (RgbBytes{255, 255, 255}));
        // The length is given because pixel bytes may be zero. Each frame is 15 * 15 * 3 = 675
        // bytes, and 24 distinct keys mean that no step of the animation repeats another.
        frames.insert(std::string(reinterpret_cast<char const*>(image.GetData()), 15 * 15 * 3));
    }
    EXPECT_EQ(frames.size(), std::size_t(ALL_ICONS_COUNT));
}

TEST(WindowImagesTest, TheLogoBecomesAWindowIcon) {
    // Bitmaps and icons belong to the windowing system, unlike the wxImage objects of the other
    // tests, which live in plain memory.
    REQUIRE_WINDOWS();
    wxBitmap const logo = _wxConvertMemoryToBitmap(TESSRA_LOGO_ICON, TESSRA_LOGO_ICON_SIZE, wxBITMAP_TYPE_ANY);
    ASSERT_TRUE(logo.IsOk());
    EXPECT_TRUE(logo.HasAlpha());
    wxIcon icon;
    icon.CopyFromBitmap(logo);
    EXPECT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetWidth(), 64);
    Testing::saveArtifact(logo, "logo");
}
