/*
 * Checks the folder that resource paths start with, and that the debug print writes nothing. The
 * expected default folder is worked out here from /proc/self/exe, independently of the code under
 * test. The override variable is changed for one case at a time and put back after it.
 */
#include "base/system/Resources.h"

#include "tests/base/system/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>

using Tessra::String;
using Tessra::Testing::ScopedEnvironment;

namespace {

std::string utf8(String const& text) {
    return String::toNative(text).cStr();
}

std::string executableFolder() {
    char target[PATH_MAX] = {};
    ssize_t const length = ::readlink("/proc/self/exe", target, sizeof(target) - 1);
    // readlink adds no terminating zero and gives -1 on failure, so the length decides what is
    // copied; a failure leaves an empty path.
    std::string const executable(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    return executable.substr(0, executable.rfind('/'));
}

} // namespace

TEST(ResourcesTest, ResourcesLieBesideTheExecutableUnlessTheEnvironmentSaysOtherwise) {
    struct Case {
        char const* name;
        char const* overrideFolder; // null: not set
        std::string expected;
    };
    Case const cases[] = {
        {"beside the executable", nullptr, executableFolder() + "/resources/splash.jpg"},
        {"empty override ignored", "", executableFolder() + "/resources/splash.jpg"},
        {"override", "/opt/tessra/res", "/opt/tessra/res/splash.jpg"},
        {"override with trailing separator", "/opt/tessra/res/", "/opt/tessra/res/splash.jpg"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment const environment("TESSRA_RESOURCES_DIR", c.overrideFolder);
        // A new Resources object per case is made after the variable is set, so it meets the
        // environment of that case.
        EXPECT_EQ(utf8(Tessra::Resources().getResourcePath("splash.jpg").text()), c.expected);
    }
}

TEST(ResourcesTest, DebugPrintWritesNothing) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Tessra::DEBUG_PRINT("a diagnostic text");
    Tessra::DEBUG_PRINT(String());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
