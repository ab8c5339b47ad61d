/*
 * Checks the text made from a failed wxWidgets assertion and how the handler reports it on
 * standard error. The second test calls the handler directly, so no real assertion has to fail,
 * and reads the output through gtest's capture.
 */
#include "renderer/ui/WxAssertHandler.h"

#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace Tessra {
namespace {

// gtest owns the environment from here on and sets it up before the first test runs.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

TEST(WxAssertHandlerTest, AssertionText) {
    EXPECT_EQ(String("An internal error occured: wxWidgets Assertion failure. Please report this problem to us.\n"
                     "File: src/window.cpp(123)\nFunction: Show\nCondition: m_widget\nMessage: no widget"),
              wxAssertionText("src/window.cpp", 123, "Show", "m_widget", "no widget"));
    // An empty message keeps its label, so the text ends with the label and a space.
    String const empty = wxAssertionText("f.cpp", 1, "g", "c", "");
    EXPECT_TRUE(empty.endsWith("\nMessage: "));
}

TEST(WxAssertHandlerTest, AFailedAssertionBecomesAnErrorMessageEachTime) {
    ::testing::internal::CaptureStderr();
    tessraWxAssertHandler("a.cpp", 5, "f", "x > 0", "negative");
    tessraWxAssertHandler("b.cpp", 6, "g", "y", "");
    std::string const text = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, text.find("Error: An internal error occured")) << text;
    EXPECT_NE(std::string::npos, text.find("File: a.cpp(5)\nFunction: f\nCondition: x > 0\nMessage: negative")) << text;
    // The guard is cleared after each message: the second assertion is reported too.
    EXPECT_NE(std::string::npos, text.find("File: b.cpp(6)")) << text;
}

} // namespace
} // namespace Tessra
