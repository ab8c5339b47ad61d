/*
 * Compares two painters of text, one using the toolkit and one using Pango, and checks which of
 * them the library picks. With a display the choice is tested in this process; without one it is
 * tested in a child process whose environment lacks the display variables. The comparisons draw
 * the same text with both painters into coverage bitmaps and need a display for the toolkit's
 * side, so they are skipped when none is set.
 */
#include "base/ui/WxTextPainter.h"

#include "base/text/PangoTextPainter.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace Tessra;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// How far a pixel drawn without a display may lie from the toolkit's, in coverage.
constexpr float PIXEL_TOLERANCE = 0.1f;

// Looks only at the environment and opens nothing; a variable that is set but empty counts as no
// display.
bool displayExpected() {
    char const* const display = std::getenv("DISPLAY");
    return display && *display;
}

Bitmap<float, false> drawn(TextPainter const& painter, String const& text, TextFont const& font, Pixel const origin,
                           Pixel const size) {
    Bitmap<float, false> coverage(size);
    painter.draw(text, font, origin, coverage);
    return coverage;
}

} // namespace

TEST(WxTextPainterTest, TheLibraryDrawsWithTheToolkitWhileADisplayIsOpen) {
    if (!displayExpected()) {
        GTEST_SKIP() << "no display";
    }
    // Both functions return references, so equal addresses mean the very same painter and not
    // merely one that behaves alike.
    EXPECT_EQ(&textPainter(), &wxTextPainter());
}

// Runs only in a child process started without a display by the test below.
TEST(WxTextPainterHeadlessTest, DISABLED_TheLibraryDrawsWithPango) {
    EXPECT_EQ(&textPainter(), &pangoTextPainter());
}

TEST(WxTextPainterTest, WithoutADisplayTheLibraryDrawsWithPango) {
    // The DISABLED_ prefix keeps the named test out of ordinary runs, where a display may be
    // present; here it is asked for by its full name. The child's error output becomes the failure
    // message.
    Testing::ChildResult const child = Testing::runTestsInChild(
        "WxTextPainterHeadlessTest.DISABLED_TheLibraryDrawsWithPango", {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(child.exitCode, 0) << child.standardError;
}

// The text drawn without a display has the toolkit's box and, pixel by pixel, its ink: the images
// of a render node look like those of a desktop.
TEST(WxTextPainterTest, PangoDrawsWhatTheToolkitDraws) {
    if (!displayExpected()) {
        GTEST_SKIP() << "no display";
    }
    TextPainter const& toolkit = wxTextPainter();
    TextPainter const& pango = pangoTextPainter();
    EXPECT_EQ(pango.normalPointSize(), toolkit.normalPointSize());

    struct Case {
        char const* text;
        TextFont font;
    };
    // Accented letters are given by code so that the text does not depend on the encoding of the
    // source; the final 0 ends the string.
    wchar_t const accented[] = {L'c', L'a', L'f', 0xE9, L' ', 0xFC, L'b', L'e', L'r', 0};
    Case const cases[] = {
        {"Tessra Renderer | Time: 0h 0m 12.3s | Passes: 12", TextFont{9, FontWeight::Normal, FontAntialiasing::Default}},
        {"Normal font", TextFont{}},
        {"Two\nlines", TextFont{}},
        {"Bold Wg", TextFont{14, FontWeight::Bold, FontAntialiasing::Default}},
        {"Light Wg", TextFont{12, FontWeight::Light, FontAntialiasing::Default}},
        {"not rendered", TextFont{10, FontWeight::Normal, FontAntialiasing::None}},
        {"a&b <i>x</i>\ttab", TextFont{}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        Pixel const extent = toolkit.measure(c.text, c.font);
        ASSERT_GT(extent.x, 0);
        // The boxes must agree exactly, since layout depends on them; only the pixels have a
        // tolerance.
        EXPECT_EQ(pango.measure(c.text, c.font), extent);

        Pixel const origin(5, 3);
        // Leaves the same margin on all sides, so ink that strays out of the box is compared too.
        // An extent of 40 by 12 gives a canvas of 50 by 18.
        Pixel const size(extent.x + 2 * origin.x, extent.y + 2 * origin.y);
        Bitmap<float, false> const expected = drawn(toolkit, c.text, c.font, origin, size);
        Bitmap<float, false> const actual = drawn(pango, c.text, c.font, origin, size);
        float worst = 0.f;
        float ink = 0.f;
        for (std::int64_t i = 0; i < expected.pixelCount(); ++i) {
            worst = std::max(worst, std::fabs(actual[i] - expected[i]));
            ink += expected[i];
        }
        // Two blank canvases would agree perfectly, so the toolkit's drawing must contain some ink
        // for the comparison to count.
        EXPECT_GT(ink, 5.f);
        EXPECT_LE(worst, PIXEL_TOLERANCE);
    }
    // Latin-1 and wider text goes through as Unicode.
    EXPECT_EQ(pango.measure(String(accented), TextFont{}), toolkit.measure(String(accented), TextFont{}));
    EXPECT_EQ(pango.measure("", TextFont{}), Pixel(0, 0));
    EXPECT_EQ(toolkit.measure("", TextFont{}), Pixel(0, 0));
}

// Text past the canvas is cut; a canvas without pixels is left alone.
TEST(WxTextPainterTest, BothPaintersCutTextAtTheCanvas) {
    if (!displayExpected()) {
        GTEST_SKIP() << "no display";
    }
    for (TextPainter const* painter : {&wxTextPainter(), &pangoTextPainter()}) {
        Pixel const extent = painter->measure("Cut here", TextFont{});
        Bitmap<float, false> const whole = drawn(*painter, "Cut here", TextFont{}, Pixel(0, 0), extent);
        // The width is halved and rounded down, 41 becoming 20, so the canvas ends within the text
        // while the height stays whole.
        Pixel const half(extent.x / 2, extent.y);
        Bitmap<float, false> const cut = drawn(*painter, "Cut here", TextFont{}, Pixel(0, 0), half);
        for (int y = 0; y < half.y; ++y) {
            for (int x = 0; x < half.x; ++x) {
                // Compared without tolerance: the same painter drew both, and a narrower canvas
                // must not shift or rescale what remains visible.
                ASSERT_EQ(cut(x, y), whole(x, y)) << x << ", " << y;
            }
        }
        Bitmap<float, false> none;
        painter->draw("text", TextFont{}, Pixel(0, 0), none);
        EXPECT_EQ(none.pixelCount(), 0);
    }
}
