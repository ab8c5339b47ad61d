#pragma once

#include "base/string/String.h"

#include <exception>

namespace Tessra {

// An assertion site. Two sites are the same when their lines and their file names (as text) are
// equal.
struct Breakpoint {
    char const* file;
    int line;

    bool operator<(Breakpoint const& other) const noexcept;
};

// Thrown instead of showing the alert once enableAssertExceptions(true) was called.
class AssertException : public std::exception {
public:
    AssertException(char const* file, int line, char const* condition) noexcept
        : mFile(file), mLine(line), mCondition(condition) {}

    char const* file() const noexcept { return mFile; }
    int line() const noexcept { return mLine; }
    char const* condition() const noexcept { return mCondition; }

private:
    char const* mFile;
    int mLine;
    char const* mCondition;
};

// Makes every failed assertion throw AssertException (true) or show the alert again (false).
void enableAssertExceptions(bool enable);

// Hooks of the library's start-up and shutdown; nothing to do.
void assertStartup();
void assertShutdown();

// The gate of a failed assertion: throws when exceptions are enabled; otherwise takes the
// assertion lock (held until assertImpl returns) and tells whether to break into the debugger.
bool preAssert(char const* file, int line, char const* condition);

// Handles a failed assertion with a message (the double is not used).
void assertImpl(char const* file, int line, char const* condition, String const& message, double = 0.0);
// Handles a failed comparison of two values; ASSERT_NO_VALUE stands for a value not given.
void assertImpl(char const* file, int line, char const* condition, double a, double b);

// The smallest normal double: marks a missing value of the two-value form.
constexpr double ASSERT_NO_VALUE = 2.2250738585072014e-308;

// Shows the alert on standard error and takes the answer from the environment variable
// TESSRA_ASSERT_ANSWER: "continue" (also when unset or unknown), "ignoreThis", "ignoreAll",
// "crash" (abort for a dump) or "kill" (exit status 1 at once). True when the user chose to ignore
// this assertion from now on.
bool showAssertDlg(String text);

} // namespace Tessra

#define TESSRA_ASSERT(condition, message)                                                          \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            ::Tessra::assertImpl(__FILE__, __LINE__, #condition, (message));                     \
        }                                                                                          \
    } while (false)
