/*
 * Raises failed assertions and checks what they print on standard error and how the answer in
 * TESSRA_ASSERT_ANSWER decides what follows: go on, silence one site or all, crash, or exit. The
 * helpers set the answer for one call and capture its output. Silenced sites are remembered across
 * calls, so the tests use file names and lines of their own, and answers that affect the whole
 * process run in a child.
 */
#include "base/common/Assert.h"

#include "tests/base/system/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <limits>
#include <string>

using Tessra::String;
using Tessra::Testing::ScopedEnvironment;

namespace {

constexpr char const* ALERT_HEADER = "An assertion in Tessra failed.";

// Calls the implementation directly rather than the macro, so a test can choose the site freely.
void failAt(char const* file, int line) {
    Tessra::assertImpl(file, line, "x > 0", String("message"));
}

// What one failed assertion printed on standard error, with the given answer in the environment.
template <typename Raise>
std::string alertOf(char const* answer, Raise raise) {
    // Lives until the function returns, so the answer is in place while the assertion is raised. A
    // null answer stands for an unset variable.
    ScopedEnvironment const environment("TESSRA_ASSERT_ANSWER", answer);
    testing::internal::CaptureStderr();
    raise();
    return testing::internal::GetCapturedStderr();
}

// One failed assertion with the given answer in the environment, its alert left on standard error.
void failWithAnswer(char const* answer, char const* file, int line) {
    ScopedEnvironment const environment("TESSRA_ASSERT_ANSWER", answer);
    failAt(file, line);
}

// The size check comes first, since the subtraction would wrap around for a text shorter than the
// suffix.
bool endsWith(std::string const& text, std::string const& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

TEST(AssertTest, AlertShowsFileLineConditionAndMessage) {
    std::string const alert = alertOf(nullptr, [] { failAt("alert/Text.cpp", 12); });
    EXPECT_NE(alert.find(ALERT_HEADER), std::string::npos) << alert;
    EXPECT_TRUE(endsWith(alert, "File: alert/Text.cpp\nLine: 12\nCondition: x > 0\nmessage\n")) << alert;

    // An empty message adds no line of its own, so the alert ends with the condition.
    std::string const noMessage = alertOf(nullptr, [] { Tessra::assertImpl("alert/Plain.cpp", 3, "ok", String()); });
    EXPECT_TRUE(endsWith(noMessage, "File: alert/Plain.cpp\nLine: 3\nCondition: ok\n")) << noMessage;
}

TEST(AssertTest, TwoValueFormWritesTheGivenValues) {
    double const none = Tessra::ASSERT_NO_VALUE;
    struct Case {
        int line;
        double a;
        double b;
        char const* tail;
    };
    // Numbers appear with six significant digits, so 1.0 / 3.0 gives 0.333333. A quiet NaN is
    // written like other values, unlike ASSERT_NO_VALUE. The first value is followed by a space
    // even when there is no second.
    Case const cases[] = {
        {1, none, none, "Condition: a < b\n"},
        {2, none, 3.5, "Condition: a < b\nVar 2: 3.5\n"},
        {3, 1.0, none, "Condition: a < b\nVar 1: 1 \n"},
        {4, 1.0 / 3.0, 2e10, "Condition: a < b\nVar 1: 0.333333 Var 2: 2e+10\n"},
        {5, std::numeric_limits<double>::quiet_NaN(), -0.5, "Condition: a < b\nVar 1: nan Var 2: -0.5\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.line);
        std::string const alert = alertOf(nullptr, [&] { Tessra::assertImpl("values/Two.cpp", c.line, "a < b", c.a, c.b); });
        EXPECT_TRUE(endsWith(alert, c.tail)) << alert;
    }
}

TEST(AssertTest, ContinueShowsTheAlertAgain) {
    // The cast gives the list one element type, which a bare nullptr beside string literals would
    // not. An unknown answer acts like "continue".
    for (char const* answer : {static_cast<char const*>(nullptr), "continue", "CONTINUE", "something else"}) {
        SCOPED_TRACE(answer ? answer : "(unset)");
        EXPECT_NE(alertOf(answer, [] { failAt("answers/Continue.cpp", 7); }).find(ALERT_HEADER), std::string::npos);
        // The second call at the same site shows that the first answer did not silence it.
        EXPECT_NE(alertOf(nullptr, [] { failAt("answers/Continue.cpp", 7); }).find(ALERT_HEADER), std::string::npos);
    }
}

TEST(AssertTest, IgnoreThisSilencesOnlyThatSite) {
    // The alert that receives the answer is still shown; only later ones are silenced. Nothing
    // here undoes that, so other tests must keep away from this site.
    EXPECT_NE(alertOf("ignoreThis", [] { failAt("answers/Ignore.cpp", 9); }).find(ALERT_HEADER), std::string::npos);
    EXPECT_EQ(alertOf(nullptr, [] { failAt("answers/Ignore.cpp", 9); }), "");
    // The same file name held in another buffer is the same site.
    std::string const sameName = "answers/Ignore.cpp";
    EXPECT_EQ(alertOf(nullptr, [&] { failAt(sameName.c_str(), 9); }), "");
    // The same line of another file, and another line of the same file, still alert.
    EXPECT_NE(alertOf(nullptr, [] { failAt("answers/Other.cpp", 9); }).find(ALERT_HEADER), std::string::npos);
    EXPECT_NE(alertOf(nullptr, [] { failAt("answers/Ignore.cpp", 10); }).find(ALERT_HEADER), std::string::npos);
}

// The first call still prints the alert that the pattern looks for. Exit code 7 shows that the
// child got past both "kill" calls to its last statement.
TEST(AssertTest, IgnoreAllSilencesEverySite) {
    // Ignoring all lasts for the rest of the process: run it in a child of its own. Any alert after
    // it would end the child with status 1.
    EXPECT_EXIT(
        {
            failWithAnswer("ignoreAll", "answers/All.cpp", 1);
            failWithAnswer("kill", "answers/AllOther.cpp", 2);
            failWithAnswer("kill", "answers/All.cpp", 1);
            std::exit(7);
        },
        testing::ExitedWithCode(7), "Condition: x > 0");
}

TEST(AssertTest, CrashAndKillEndTheProcess) {
    // Each statement runs in a child process, so the test program outlives it: "crash" ends in
    // SIGABRT, "kill" in a plain exit with status 1.
    EXPECT_EXIT(failWithAnswer("crash", "answers/Crash.cpp", 1), testing::KilledBySignal(SIGABRT),
                "An assertion in Tessra failed");
    EXPECT_EXIT(failWithAnswer("kill", "answers/Kill.cpp", 1), testing::ExitedWithCode(1), "Condition: x > 0");
}

TEST(AssertTest, EnabledExceptionsReplaceTheAlert) {
    Tessra::enableAssertExceptions(true);
    testing::internal::CaptureStderr();
    try {
        Tessra::assertImpl("throwing/Site.cpp", 42, "p != nullptr", String("message"));
        ADD_FAILURE() << "no exception";
    } catch (Tessra::AssertException const& e) {
        EXPECT_STREQ(e.file(), "throwing/Site.cpp");
        EXPECT_EQ(e.line(), 42);
        EXPECT_STREQ(e.condition(), "p != nullptr");
        // A handler may raise further assertions: the gate holds no lock.
        EXPECT_THROW(Tessra::assertImpl("throwing/Site.cpp", 43, "again", 1.0, 2.0), Tessra::AssertException);
    }
    // Must be switched off again before the test ends, or later tests would get exceptions where
    // they expect alerts.
    Tessra::enableAssertExceptions(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The same site alerts again, so throwing did not mark it as silenced.
    EXPECT_NE(alertOf(nullptr, [] { failAt("throwing/Site.cpp", 42); }).find(ALERT_HEADER), std::string::npos);
}

TEST(AssertTest, MacroPassesItsSiteAndConditionText) {
    int const value = -1;
    std::string const alert = alertOf(nullptr, [&] { TESSRA_ASSERT(value > 0, String("value must be positive")); });
    // The macro must report the file where it is used, not the header that defines it.
    EXPECT_NE(alert.find("File: " __FILE__ "\n"), std::string::npos) << alert;
    EXPECT_TRUE(endsWith(alert, "Condition: value > 0\nvalue must be positive\n")) << alert;
    // A condition that holds prints nothing.
    EXPECT_EQ(alertOf(nullptr, [&] { TESSRA_ASSERT(value < 0, String("never shown")); }), "");
}
