/*
 * Checks a number field with two arrows: how it formats, clamps and parses values, and how it
 * steps, repeats, drags and reports focus. The fixture turns the spinner's events into logs, with
 * values and times in `spins`, Tab directions in `tabs` and two focus counters. Each fixture case
 * first calls `make` with its own range, value and decimals. Some then call the control directly
 * and check at once, while others play the mouse and keyboard and yield until a log or a state
 * changes. The case with decimal commas runs in a child process, because the locale comes from the
 * environment.
 */
#include "base/ui/CustomSpinner.h"
#include "base/ui/WxUiUtils.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ShellQuoted.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/UiTesting.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>
#include <wx/generic/statbmpg.h>
#include <wx/spinctrl.h>
#include <wx/stopwatch.h>

using namespace Tessra;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

constexpr int SPINNER_ID = 3;

class SpinnerTest : public ::testing::Test {
protected:
    struct Spin {
        double value;
        // Milliseconds since the clock was last started, which `pressArrow` does just before the
        // press.
        long atMs;
    };

    void SetUp() override {
        REQUIRE_WINDOWS();
        frame->Bind(wxEVT_SPINCTRLDOUBLE, [this](wxSpinDoubleEvent& event) {
            EXPECT_EQ(event.GetId(), SPINNER_ID);
            spins.push_back(Spin{event.GetValue(), clock.Time()});
        });
        frame->Bind(WX_CUSTSPINNER_TEXT_TAB, [this](wxCommandEvent& event) {
            // `spinner` is read when the event arrives, not when the handler is bound, so binding
            // before `make` works.
            EXPECT_EQ(event.GetEventObject(), spinner);
            tabs.push_back(+1);
        });
        frame->Bind(WX_CUSTSPINNER_TEXT_TAB_BACKWARD, [this](wxCommandEvent&) { tabs.push_back(-1); });
        frame->Bind(WX_CUSTSPINNER_TEXT_FOCUS_GET, [this](wxFocusEvent&) { ++focusGot; });
        frame->Bind(WX_CUSTSPINNER_TEXT_FOCUS_LOST, [this](wxFocusEvent&) { ++focusLost; });
    }

    // The value passed here is also the default that a right click outside a drag restores.
    CustomSpinner* make(float const minimum, float const maximum, float const value, int const decimals) {
        spinner = new CustomSpinner(frame.get(), SPINNER_ID, 50, minimum, maximum, value, decimals);
        spinner->Move(20, 20);
        Utils::applySkinRecursive(frame.get(), SKIN);
        frame.showAndSettle();
        return spinner;
    }

    wxString shown() const { return spinner->getTextField()->GetValue(); }

    // Types `text` into the field and applies it as Return does.
    void enter(wxString const& text) {
        // ChangeValue sends no text event, so the validation on the next line is what applies the
        // text.
        spinner->getTextField()->ChangeValue(text);
        spinner->validateTextInput();
    }

    wxGenericStaticBitmap& arrow(bool const up) const { return *spinner->getArrow(up); }

    // The clock starts before the press, so a measured delay is never shorter than the real one.
    // Mouse capture is the sign that the arrow has handled the press, and it is still held when
    // the helper returns.
    void pressArrow(bool const up) {
        driver.moveTo(arrow(up), wxPoint(5, 4));
        clock.Start();
        driver.press();
        ASSERT_TRUE(Testing::yieldUntil([&] { return arrow(up).HasCapture(); }));
    }

    Testing::TestFrame frame;
    Testing::UiDriver driver;
    CustomSpinner* spinner = nullptr;
    std::vector<Spin> spins;
    std::vector<int> tabs;
    int focusGot = 0;
    int focusLost = 0;
    wxStopWatch clock;
};

} // namespace

// The step is the value's magnitude divided by 500, but with magnitudes below 1 counted as 1: 1000
// gives 2, -600 gives 1.2, and 0.5 gives 0.002 just as 1 does.
TEST(CustomSpinnerStepTest, IsAFiveHundredthAboveOne) {
    struct Case {
        float value;
        float step;
    };
    for (Case const& c : {Case{1.f, 0.002f}, Case{1000.f, 2.f}, Case{-600.f, 1.2f}, Case{0.f, 0.002f},
                          Case{-1.f, 0.002f}, Case{0.5f, 0.002f}}) {
        EXPECT_FLOAT_EQ(CustomSpinner::step(c.value), c.step) << c.value;
    }
}

TEST_F(SpinnerTest, ShowsTheValueRoundedWithTrailingZerosShortened) {
    make(-10000.f, 10000.f, 0.f, 3);
    struct Case {
        float value;
        int decimals;
        char const* text;
        float shownValue;
    };
    // The text is first filled up to the given decimals, then a run of trailing zeros is cut to
    // one: 1.500 becomes 1.50 and 2.000 becomes 2.0, while 12.340 has a single zero and stays.
    // Without decimals nothing is cut, so 1200 keeps its zeros.
    Case const cases[] = {
        {1.5f, 3, "1.50", 1.5f},       {2.f, 3, "2.0", 2.f}, {0.1f, 3, "0.10", 0.1f},     {1.2345f, 3, "1.235", 1.235f},
        {12.34f, 3, "12.340", 12.34f}, {0.f, 3, "0.0", 0.f}, {1200.f, 0, "1200", 1200.f}, {-2.5f, 1, "-2.5", -2.5f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        spinner->configure(-10000.f, 10000.f, 0.f, c.decimals);
        spinner->setValue(c.value, false);
        EXPECT_EQ(shown(), c.text);
        // The stored value is rounded along with the text: 1.2345 at three decimals is kept as
        // 1.235.
        EXPECT_EQ(spinner->getValue(), c.shownValue);
    }
    EXPECT_TRUE(spins.empty());
    Testing::saveArtifact(Testing::captureWindow(*spinner), "value");
}

TEST_F(SpinnerTest, ValuesAreClampedAndNotifiedWhenAsked) {
    make(0.f, 1.f, 0.5f, 2);
    spinner->setValue(5.f, true);
    ASSERT_EQ(spins.size(), 1u);
    // The event carries the clamped value, not the 5 that was passed in.
    EXPECT_EQ(spins[0].value, 1.0);
    EXPECT_EQ(shown(), "1.0");
    spinner->setValue(-3.f, false);
    EXPECT_EQ(spinner->getValue(), 0.f);
    EXPECT_EQ(spins.size(), 1u);
}

// Input that yields no finite float is refused: empty text, letters, "nan", "inf" and "1e39",
// which is beyond the range of a float. The old value then returns to the field as "1.50".
// "1.5000" is a valid number but equals the current value, so there is no event and the text stays
// as typed.
TEST_F(SpinnerTest, TypedTextIsAppliedOnlyWhenItIsANewNumber) {
    make(-100.f, 100.f, 1.5f, 3);
    struct Case {
        char const* typed;
        float value;
        bool event;
        char const* shownAfter;
    };
    // Reading stops at the first character that does not fit: "0x10" gives 0, "1e" gives 1 and "
    // 3.25abc" gives 3.25, with the leading blanks skipped. A comma works as a decimal point, and
    // 1000 is clamped to the maximum of 100.
    Case const cases[] = {
        {"", 1.5f, false, "1.50"},      {"abc", 1.5f, false, "1.50"}, {"1.5000", 1.5f, false, "1.5000"},
        {"nan", 1.5f, false, "1.50"},   {"inf", 1.5f, false, "1.50"}, {"1e39", 1.5f, false, "1.50"},
        {"0x10", 0.f, true, "0.0"},     {"2,5", 2.5f, true, "2.50"},  {"  3.25abc", 3.25f, true, "3.250"},
        {"-.5", -0.5f, true, "-0.50"},  {"7e1", 70.f, true, "70.0"},  {"1e", 1.f, true, "1.0"},
        {"1000", 100.f, true, "100.0"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case starts again from 1.5, set silently, so one case's result cannot decide
        // whether the next counts as a change.
        spinner->setValue(1.5f, false);
        spins.clear();
        enter(c.typed);
        EXPECT_FLOAT_EQ(spinner->getValue(), c.value);
        EXPECT_EQ(spins.size(), c.event ? 1u : 0u);
        EXPECT_EQ(shown(), c.shownAfter);
    }
}

TEST_F(SpinnerTest, AClickStepsOnceOnReleaseInThePressedDirection) {
    make(-100.f, 100.f, 10.f, 3);
    driver.click(arrow(true), wxPoint(5, 4));
    ASSERT_TRUE(Testing::yieldUntil([this] { return spins.size() == 1u; }));
    // The step at 10 is 10 / 500 = 0.02. On the way down it is 10.02 / 500 = 0.02004, and 9.99996
    // rounds back to 10 at three decimals.
    EXPECT_FLOAT_EQ(float(spins[0].value), 10.02f);
    driver.click(arrow(false), wxPoint(5, 4));
    ASSERT_TRUE(Testing::yieldUntil([this] { return spins.size() == 2u; }));
    EXPECT_FLOAT_EQ(float(spins[1].value), 10.f);
    EXPECT_EQ(wxWindow::GetCapture(), nullptr);
}

TEST_F(SpinnerTest, HoldingAnArrowRepeatsAfter200MsThenEvery50Ms) {
    make(-100.f, 100.f, 0.f, 3);
    pressArrow(true);
    ASSERT_TRUE(Testing::yieldUntil([this] { return spins.size() >= 2u; }));
    driver.release();
    // The release adds a step of its own, so two repeats and the release make at least three
    // events.
    ASSERT_TRUE(Testing::yieldUntil([this] { return !arrow(true).HasCapture(); }));
    // The timer may have fired once more before the release arrived.
    ASSERT_GE(spins.size(), 3u);
    EXPECT_GE(spins[0].atMs, CustomSpinner::FIRST_REPEAT_MS);
    // The margin of 5 ms allows for timer jitter between two repeats.
    EXPECT_GE(spins[1].atMs - spins[0].atMs, CustomSpinner::REPEAT_MS - 5);
    // Each event one step up, the last one from the release.
    for (std::size_t i = 0; i < spins.size(); ++i) {
        // Starting from 0 the values are 0.002, 0.004, 0.006 and so on, since the step stays 0.002
        // up to a magnitude of 1.
        EXPECT_NEAR(spins[i].value, 0.002 * double(i + 1), 1e-6) << i;
    }
}

TEST_F(SpinnerTest, ALostCaptureEndsTheRepetition) {
    make(-100.f, 100.f, 0.f, 3);
    pressArrow(false);
    wxMouseCaptureLostEvent lost(arrow(false).GetId());
    lost.SetEventObject(&arrow(false));
    // The capture is given up by hand before the event is sent, since a real loss also arrives
    // when the capture is already gone.
    arrow(false).ReleaseMouse();
    arrow(false).GetEventHandler()->ProcessEvent(lost);
    std::size_t const after = spins.size();
    // Long enough for the first delay and three more repeats, so a timer still running would add
    // events.
    Testing::yieldFor(CustomSpinner::FIRST_REPEAT_MS + 3 * CustomSpinner::REPEAT_MS);
    EXPECT_EQ(spins.size(), after);
    driver.release();
}

TEST_F(SpinnerTest, DraggingChangesByAStepPerPixelAndARightClickRestores) {
    make(-100.f, 100.f, 10.f, 3);
    // Differs from the default of 10, so that going back to the value at the press can be told
    // from going back to the default.
    spinner->setValue(20.f, false);
    pressArrow(true);
    // A purely horizontal motion starts a drag with the value unchanged.
    driver.moveTo(arrow(true), wxPoint(8, 4));
    ASSERT_TRUE(Testing::yieldUntil([this] { return !spins.empty(); }));
    EXPECT_FLOAT_EQ(float(spins.back().value), 20.f);
    // Five pixels up: five steps up, each of the value before.
    driver.moveTo(arrow(true), wxPoint(8, -1));
    ASSERT_TRUE(Testing::yieldUntil([this] { return spinner->getValue() > 20.f; }));
    // The step at 20 is 0.04, and with rounding to three decimals the five steps give 20.04,
    // 20.08, 20.12, 20.16 and 20.20. Unrounded they would reach 20.2008, which the tolerance also
    // covers.
    EXPECT_NEAR(spinner->getValue(), 20.2f, 0.001f);
    Testing::saveArtifact(Testing::captureWindow(*spinner), "dragging");
    // A right click during the drag goes back to the value at the press.
    driver.press(wxMOUSE_BTN_RIGHT);
    driver.release(wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(Testing::yieldUntil([this] { return spinner->getValue() == 20.f; }));
    driver.release();
    Testing::yieldFor(30);
    // The drag's release takes no step.
    EXPECT_EQ(spinner->getValue(), 20.f);

    // Without a drag a right click restores the default value.
    spins.clear();
    driver.click(arrow(false), wxPoint(5, 4), wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(Testing::yieldUntil([this] { return spinner->getValue() == 10.f; }));
    ASSERT_EQ(spins.size(), 1u);
}

TEST_F(SpinnerTest, TabInTheFieldIsReportedAndKeepsTheFocus) {
    make(0.f, 10.f, 1.f, 2);
    driver.moveTo(*spinner->getTextField(), wxPoint(5, 5));
    // Focus given to the spinner is passed on to its text field.
    spinner->SetFocus();
    ASSERT_TRUE(Testing::yieldUntil([this] { return wxWindow::FindFocus() == spinner->getTextField(); }));
    EXPECT_EQ(focusGot, 1);
    driver.key(WXK_TAB);
    ASSERT_TRUE(Testing::yieldUntil([this] { return tabs.size() == 1u; }));
    driver.key(WXK_TAB, wxMOD_SHIFT);
    ASSERT_TRUE(Testing::yieldUntil([this] { return tabs.size() == 2u; }));
    EXPECT_EQ(tabs, (std::vector<int>{+1, -1}));
    EXPECT_EQ(wxWindow::FindFocus(), spinner->getTextField());

    // Typing and leaving the field applies the text.
    spinner->getTextField()->SetSelection(-1, -1);
    driver.type("4.5");
    ASSERT_TRUE(Testing::yieldUntil([this] { return shown() == "4.5"; }));
    frame->SetFocus();
    ASSERT_TRUE(Testing::yieldUntil([this] { return focusLost == 1; }));
    EXPECT_EQ(spinner->getValue(), 4.5f);
    ASSERT_EQ(spins.size(), 1u);
}

TEST_F(SpinnerTest, ArrowsShowTheirHoverAndPressedImages) {
    make(0.f, 10.f, 1.f, 2);
    // The first index picks the look, with 0 at rest, 1 hovered and 2 pressed; the second picks
    // the arrow, with 0 for up and 1 for down.
    auto const showing = [&](bool const up, int const look) {
        return arrow(up).GetBitmap().IsSameAs(CustomSpinner::ICONS[look][up ? 0 : 1]);
    };
    EXPECT_TRUE(showing(true, 0));
    EXPECT_TRUE(showing(false, 0));
    driver.moveTo(arrow(false), wxPoint(5, 4));
    ASSERT_TRUE(Testing::yieldUntil([&] { return showing(false, 1); }));
    driver.press();
    ASSERT_TRUE(Testing::yieldUntil([&] { return showing(false, 2); }));
    driver.release();
    // After the release the resting image returns, although the pointer has not left the arrow.
    ASSERT_TRUE(Testing::yieldUntil([&] { return showing(false, 0); }));
}

// Runs only in a child process with a German locale, started by the test below.
TEST_F(SpinnerTest, DISABLED_CommasAreShownAndAccepted) {
    make(0.f, 10.f, 1.5f, 2);
    EXPECT_EQ(shown(), "1,50");
    // A point is still accepted where the locale uses a comma, and the field then shows the comma.
    enter("2.5");
    EXPECT_EQ(spinner->getValue(), 2.5f);
    EXPECT_EQ(shown(), "2,50");
    enter("3,25");
    EXPECT_EQ(spinner->getValue(), 3.25f);
    EXPECT_EQ(correctDecimalPoint("1.2.3"), "1,2,3");
}

TEST(CustomSpinnerLocaleTest, CommasAreShownAndAcceptedInACommaLocale) {
    REQUIRE_WINDOWS();
    // Holds the compiled locale and must outlive the child process, whose LOCPATH points here.
    Testing::TemporaryFolder const scratch;
    std::string const command =
        "localedef -i de_DE -f UTF-8 " + Testing::shellQuoted(scratch.file("de_DE.UTF-8")) + " >/dev/null 2>&1";
    // Building the locale can fail, for instance where localedef is not installed; the test is
    // then skipped, not failed.
    if (std::system(command.c_str()) != 0) {
        GTEST_SKIP() << "cannot build the de_DE locale here";
    }
    Testing::ChildResult const child =
        Testing::runTestsInChild("SpinnerTest.DISABLED_CommasAreShownAndAccepted", {},
                                 {{"LOCPATH", scratch.path().string()}, {"LC_ALL", "de_DE.UTF-8"}});
    EXPECT_EQ(child.exitCode, 0) << child.standardError;
}
