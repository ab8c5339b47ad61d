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

// Called on entry by the functions that rely on the started library (base/Lib.h); checks nothing.
void assertLibStarted();

// The gate of a failed assertion: throws when exceptions are enabled; otherwise takes the
// assertion lock (held until assertImpl returns) and tells whether to break into the debugger.
bool preAssert(char const* file, int line, char const* condition);

// Handles a failed assertion with a message (the double is not used).
void assertImpl(char const* file, int line, char const* condition, String const& message, double = 0.0);
// Handles a failed comparison of two values; ASSERT_NO_VALUE stands for a value not given.
void assertImpl(char const* file, int line, char const* condition, double a, double b);

// The smallest normal double: marks a missing value of the two-value form.
constexpr double ASSERT_NO_VALUE = 2.2250738585072014e-308;

// The user's answer to the alert of a failed assertion.
enum class AssertAnswer {
    CONTINUE,    // go on; the site alerts again when it fails again (also a cancelled alert)
    IGNORE_THIS, // go on; the site never alerts again
    IGNORE_ALL,  // go on; no assertion alerts again
    CRASH,       // abort the process, so that the system keeps a dump
    KILL,        // end the process at once with exit status 1
};

// Shows the alert with `header` above the assertion's `text` and waits for the answer. Returns
// false when it could not show it; the alert then goes to standard error.
using AssertAlert = bool (*)(String const& header, String const& text, AssertAnswer& answer);

// Installs the alert in a window (the windows layer does while a display is open); null goes back
// to standard error. Any thread may raise assertions meanwhile.
void setAssertAlert(AssertAlert alert);

// Shows the alert: through the installed window alert, or else on standard error with the answer
// taken from the environment variable TESSRA_ASSERT_ANSWER: "continue" (also when unset or
// unknown), "ignoreThis", "ignoreAll", "crash" or "kill". Then acts on the answer. True when the
// user chose to ignore this assertion from now on.
bool showAssertDlg(String text);

} // namespace Tessra

#define TESSRA_ASSERT(condition, message)                                                          \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            ::Tessra::assertImpl(__FILE__, __LINE__, #condition, (message));                     \
        }                                                                                          \
    } while (false)
