/*
 * Tests a shader that draws a text into a small bitmap and repeats it over the image plane. The
 * first tests read the bitmap itself: its margin, its limits and how the setters rebuild it. The
 * middle ones look it up through an ImagePlaneSession, which supplies shading points and escaped
 * rays, with imagePoint turning bitmap elements into positions. The last ones cover export and
 * drawing without a display, where a child process runs the other tests again.
 */
#include "renderer/shaders/TextShader.h"

#include "base/text/FontRenderer.h"
#include "base/xml/XmlWriterNode.h"
#include "tests/renderer/shaders/ImagePlaneFixtures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HeadlessText.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace Tessra;

namespace {

// The initializer registers the environment before main runs the tests. GoogleTest takes ownership
// and deletes it, so nothing here may.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// Bitmap elements per unit of image position: element position (6, 3) lies at image position (10,
// 5).
constexpr float IMAGE_SCALE = 0.6f;
// How far a colour drawn without a display may lie from the displayed one, per component.
constexpr float PIXEL_TOLERANCE = 0.1f;
Rgb const RED(1.f, 0.f, 0.f);
Rgb const BLUE(0.f, 0.f, 1.f);

// Whether every element of the bitmap is the colour.
bool allOf(Bitmap<Rgb, true> const& bitmap, Rgb const& color) {
    for (std::int64_t i = 0; i < bitmap.pixelCount(); ++i) {
        if (!(bitmap[i] == color)) {
            return false;
        }
    }
    return true;
}

// The image position whose scaled coordinates are (x, y).
Pos imagePoint(float const x, float const y) {
    return Pos(x / IMAGE_SCALE, y / IMAGE_SCALE, 0.f);
}

} // namespace

TEST(TextShaderTest, AnEmptyTextIsTwentyByFourElementsOfTheBackground) {
    TextShader const defaults;
    EXPECT_EQ(defaults.getTextColor(), Rgb(1.f));
    EXPECT_EQ(defaults.getBackgroundColor(), Rgb(0.f));
    // Without glyphs only the margin is left, the same 20 columns and 4 rows that the next test
    // finds beside a drawn text.
    EXPECT_EQ(defaults.getBitmap().size(), Pixel(20, 4));
    EXPECT_TRUE(allOf(defaults.getBitmap(), Rgb(0.f)));

    TextShader const colored("", RED, BLUE);
    EXPECT_EQ(colored.getBitmap().size(), Pixel(20, 4));
    EXPECT_TRUE(allOf(colored.getBitmap(), BLUE));
}

TEST(TextShaderTest, GlyphsTakeTheBackgroundOnAFieldOfTheTextColourWithAMargin) {
    TextShader const shader("Tessra 7", RED, BLUE);
    Bitmap<Rgb, true> const& bitmap = shader.getBitmap();
    int const width = bitmap.width();
    int const height = bitmap.height();
    ASSERT_GT(width, 40);
    ASSERT_GT(height, 8);
    // Less the margin, this leaves at most 400 by 50 elements for the text.
    EXPECT_LE(width, 420);
    EXPECT_LE(height, 54);

    int textColored = 0;
    int backgroundColored = 0;
    for (int i = 0; i < width; ++i) {
        for (int j = 0; j < height; ++j) {
            Rgb const& element = bitmap(i, j);
            if (i >= width - 20 || j < 4) {
                EXPECT_EQ(element, BLUE) << i << ", " << j;
                continue;
            }
            // A blend of the two colours by the glyph coverage.
            EXPECT_EQ(element.g, 0.f);
            // Red and blue share no component, so a glyph coverage of 0.25 gives (0.75, 0, 0.25)
            // and the sum stays 1.
            EXPECT_NEAR(element.r + element.b, 1.f, 1e-6f);
            textColored += element == RED;
            backgroundColored += element.b > 0.9f;
        }
    }
    EXPECT_GT(textColored, 20);
    EXPECT_GT(backgroundColored, 20);
}

TEST(TextShaderTest, SettersRebuildAndAColourChangeReusesTheStorage) {
    TextShader shader("Tessra", RED, BLUE);
    Pixel const size = shader.getBitmap().size();
    // Kept for comparing addresses only; it is not read through after a setter has run.
    Rgb const* const storage = shader.getBitmap().data();
    Rgb const green(0.f, 1.f, 0.f);
    shader.setBackgroundColor(green);
    EXPECT_EQ(shader.getBitmap().size(), size);
    EXPECT_EQ(shader.getBitmap().data(), storage);
    // The last column of row 0 belongs to the margin, so it shows the plain background whatever
    // the text.
    EXPECT_EQ(shader.getBitmap()(size.x - 1, 0), green);

    shader.setTextColor(BLUE);
    EXPECT_EQ(shader.getBitmap().size(), size);
    EXPECT_EQ(shader.getTextColor(), BLUE);

    shader.setText("Tessra Tessra");
    EXPECT_GT(shader.getBitmap().width(), size.x);
    EXPECT_EQ(shader.getText(), String("Tessra Tessra"));

    // The background set earlier has to survive the later changes of text and text colour.
    shader.setText("");
    EXPECT_EQ(shader.getBitmap().size(), Pixel(20, 4));
    EXPECT_TRUE(allOf(shader.getBitmap(), green));
}

TEST(TextShaderTest, TextBeyondTheScratchAreaIsCut) {
    // 150 letters overrun the 400 elements as soon as each is wider than about 2.7.
    TextShader const shader(String(std::wstring(150, L'W').c_str()), RED, BLUE);
    EXPECT_EQ(shader.getBitmap().width(), 420);
    EXPECT_LE(shader.getBitmap().height(), 54);
}

TEST(TextShaderTest, TilesRepeatAcrossAndShiftByAThirdPerRow) {
    Testing::ImagePlaneSession session;
    TextShader const shader("Tessra", RED, BLUE);
    Bitmap<Rgb, true> const& bitmap = shader.getBitmap();
    int const width = bitmap.width();
    int const height = bitmap.height();
    auto const at = [&](float const x, float const y) { return shader.eval(session.pointAt(imagePoint(x, y))); };

    for (int i = 0; i < width; i += 3) {
        for (int j = 0; j < height; j += 2) {
            // Aiming at the middle of an element keeps the rounding of the division by IMAGE_SCALE
            // from reaching a neighbour.
            float const x = float(i) + 0.5f;
            float const y = float(j) + 0.5f;
            Rgb const expected = bitmap(i, j);
            ASSERT_EQ(at(x, y), expected) << i << ", " << j;
            EXPECT_EQ(at(x + float(width), y), expected);
            EXPECT_EQ(at(x - 2.f * float(width), y), expected);
            // One tile row up, the pattern moves left by a third of the tile.
            int const shifted = int(std::floor(std::fmod(x + float(width) / 3.f, float(width))));
            // With a width of 90, x = 70.5 becomes 100.5, wraps to 10.5 and reads column 10.
            EXPECT_EQ(at(x, y + float(height)), bitmap(shifted, j)) << i << ", " << j;
            // A ray that left the scene is looked up where it points.
            Pos const target = imagePoint(x, y);
            // The ray starts at height 5 and drops by 5 per unit of its parameter, so it meets the
            // plane z = 0 exactly at the target.
            EXPECT_EQ(shader.eval(session.escapedRay(Pos(0.f, 0.f, 5.f), Dir(target.x, target.y, -5.f))), expected);
        }
    }
}

TEST(TextShaderTest, PositionsThatAreNotFiniteGetTheBackground) {
    Testing::ImagePlaneSession session;
    TextShader const shader("Tessra", RED, BLUE);
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    // Converting such a value to an integer index is undefined in C++, so the lookup has to catch
    // it beforehand, in either coordinate.
    for (Pos const& p : {Pos(nan, 1.f, 0.f), Pos(1.f, inf, 0.f), Pos(-inf, nan, 0.f)}) {
        EXPECT_EQ(shader.eval(session.pointAt(p)), BLUE);
    }
}

TEST(TextShaderTest, IndicesStayInsideTheBitmapWhereTheTileFractionRoundsUp) {
    Testing::ImagePlaneSession session;
    TextShader const shader("Tessra", RED, BLUE);
    Bitmap<Rgb, true> const& bitmap = shader.getBitmap();
    int const width = bitmap.width();
    int const height = bitmap.height();
    // The fraction of so small a negative number is 1 - 1e-9 or closer to 1, which a float rounds
    // to 1. Multiplied by the width it would index one past the last column; the last column or
    // row is expected instead.
    float const tiny = -1e-9f;
    EXPECT_EQ(shader.eval(session.pointAt(imagePoint(tiny, 0.5f))), bitmap(width - 1, 0));
    EXPECT_EQ(shader.eval(session.pointAt(imagePoint(0.5f, tiny))), bitmap(0, height - 1));
    EXPECT_EQ(shader.eval(session.pointAt(imagePoint(tiny, tiny))), bitmap(width - 1, height - 1));
}

TEST(TextShaderTest, ExportWritesTheTextAndBothColours) {
    TextShader const shader("Hi there", Rgb(1.f, 0.5f, 0.f), Rgb(0.f, 0.f, 0.25f));
    XmlWriterNode node("map", "");
    shader.exportXml(node);
    String const text = node.toString(false);
    // The whole string is compared, which also fixes the order of the elements. The components are
    // exact binary fractions, so they print without rounding digits.
    EXPECT_EQ(std::wstring(text.wideStr(), std::size_t(text.length())),
              L"<map class=\"Text\"><text>Hi there</text><color>1 0.5 0</color>"
              L"<background>0 0 0.25</background></map>");
}

// The pattern drawn without a display has the displayed pattern's size and colours.
TEST(TextShaderTest, WithoutADisplayThePatternIsTheSame) {
    TextShader const displayed("Unsupported material", RED, BLUE);
    // The order matters: the first shader has drawn its bitmap before this object exists, and the
    // second draws while it is alive.
    Testing::HeadlessText const headless;
    TextShader const drawn("Unsupported material", RED, BLUE);
    Bitmap<Rgb, true> const& expected = displayed.getBitmap();
    Bitmap<Rgb, true> const& actual = drawn.getBitmap();
    ASSERT_EQ(actual.size(), expected.size());
    for (std::int64_t i = 0; i < expected.pixelCount(); ++i) {
        // Green is left out because neither colour has any. ASSERT stops at the first element that
        // differs instead of reporting each one.
        ASSERT_NEAR(actual[i].r, expected[i].r, PIXEL_TOLERANCE) << i;
        ASSERT_NEAR(actual[i].b, expected[i].b, PIXEL_TOLERANCE) << i;
    }
}

TEST(TextShaderTest, EveryTestPassesWithoutADisplay) {
    // The pattern after the minus sign excludes this test; otherwise each child would start
    // another child without end. The child's error output is attached to show which test failed
    // there.
    Testing::ChildResult const child =
        Testing::runTestsInChild("TextShaderTest.*-TextShaderTest.EveryTest*", {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(child.exitCode, 0) << child.standardError;
}
