/*
 * Handles a failed assertion: it throws when exceptions are enabled, and otherwise reports the
 * failure and acts on an answer. assertImpl calls preAssert, which takes the lock and records the
 * site, then builds the text and hands it to showAssertDlg. The answer comes from the installed
 * alert or, when there is none or it declines, from the environment. Within assertImpl the ignore
 * flag and the map of sites are used under the lock that preAssert leaves held.
 */
#include "base/common/Assert.h"

#include "base/string/ToStr.h"
#include "base/system/Unix.h"
#include "base/system/Utils.h"
#include "base/thread/Lock.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>

namespace Tessra {

namespace {

// Support address named in the alert.
constexpr char const* SUPPORT_LINK = "https://support.tessra-renderer.com/";

bool gEnableAssertExceptions = false;
bool gIgnoreAllAsserts = false;
// true: an ignored site; false: a site that failed before and is not ignored.
std::map<Breakpoint, bool> gIgnoredAsserts;
RecursiveLock gAssertLock;
std::atomic<AssertAlert> gAssertAlert{nullptr};

// Compares with the letters A to Z folded, nothing else.
bool equalsIgnoringCase(String const& text, char const* expected) {
    String const folded = text.getLowerCase();
    return folded == String(expected);
}

// An unset variable and an unknown word both mean CONTINUE; "IgnoreAll" gives IGNORE_ALL, as case
// does not matter.
AssertAnswer answerFromEnvironment() {
    Optional<String> const answer = Unix::getEnvironmentVariable("TESSRA_ASSERT_ANSWER");
    if (!answer.hasValue()) {
        return AssertAnswer::CONTINUE;
    }
    String text = answer.value();
    text.trim();
    if (equalsIgnoringCase(text, "ignorethis")) {
        return AssertAnswer::IGNORE_THIS;
    }
    if (equalsIgnoringCase(text, "ignoreall")) {
        return AssertAnswer::IGNORE_ALL;
    }
    if (equalsIgnoringCase(text, "crash")) {
        return AssertAnswer::CRASH;
    }
    if (equalsIgnoringCase(text, "kill")) {
        return AssertAnswer::KILL;
    }
    return AssertAnswer::CONTINUE;
}

bool isIgnored(Breakpoint const& site) {
    auto const found = gIgnoredAsserts.find(site);
    return found != gIgnoredAsserts.end() && found->second;
}

} // namespace

// Orders by line first, then by the file's text rather than its address, so equal paths held at
// different addresses are one site. A null file counts as "".
bool Breakpoint::operator<(Breakpoint const& other) const noexcept {
    if (line != other.line) {
        return line < other.line;
    }
    return std::strcmp(file ? file : "", other.file ? other.file : "") < 0;
}

void enableAssertExceptions(bool enable) {
    gEnableAssertExceptions = enable;
}

void assertStartup() {}

void assertShutdown() {}

void assertLibStarted() {}

// Each return leaves gAssertLock held for the caller to release; the throw comes before it is
// taken. True asks the caller to break into the debugger.
bool preAssert(char const* file, int line, char const* condition) {
    if (gEnableAssertExceptions) {
        throw AssertException(file, line, condition);
    }
    gAssertLock.lock();
    if (gIgnoreAllAsserts) {
        return false;
    }
    Breakpoint const site{file, line};
    if (isIgnored(site)) {
        return false;
    }
    // emplace keeps an entry that exists, so a repeated failure changes nothing here.
    gIgnoredAsserts.emplace(site, false);
    return Utils::isDebuggerAttached();
}

void assertImpl(char const* file, int line, char const* condition, String const& message, double) {
    if (preAssert(file, line, condition)) {
        std::raise(SIGTRAP);
    }
    // Adopts the lock preAssert took, so that every way out from here releases it.
    std::lock_guard<RecursiveLock> const guard(gAssertLock, std::adopt_lock);
    Breakpoint const site{file, line};
    // preAssert answers false for an ignored site and for a missing debugger alike, so the two are
    // told apart here.
    if (gIgnoreAllAsserts || isIgnored(site)) {
        return;
    }
    String text = String("File: ") + String(file) + String("\nLine: ") + toStr(line) + String("\nCondition: ") +
                  String(condition);
    if (!message.isEmpty()) {
        text += String("\n") + message;
    }
    if (showAssertDlg(text)) {
        gIgnoredAsserts[site] = true;
    }
}

void assertImpl(char const* file, int line, char const* condition, double a, double b) {
    String message;
    // A value equal to ASSERT_NO_VALUE is left out; otherwise 1.5 and 2 give "Var 1: 1.5 Var 2:
    // 2".
    if (a != ASSERT_NO_VALUE) {
        message = String("Var 1: ") + toStr(a) + String(" ");
    }
    if (b != ASSERT_NO_VALUE) {
        message += String("Var 2: ") + toStr(b);
    }
    assertImpl(file, line, condition, message, 0.0);
}

void setAssertAlert(AssertAlert const alert) {
    gAssertAlert.store(alert);
}

bool showAssertDlg(String text) {
    String const header = String("An assertion in Tessra failed. Please send the message below to ") +
                          String(SUPPORT_LINK) + String(", with the scene or description how to reproduce it:");
    AssertAnswer answer = AssertAnswer::CONTINUE;
    AssertAlert const alert = gAssertAlert.load();
    // When the alert returns false, any answer it wrote is replaced by the one from the
    // environment.
    if (!alert || !alert(header, text, answer)) {
        std::fprintf(stderr, "%s\n%s\n", Unix::toSystemText(header).cStr(), Unix::toSystemText(text).cStr());
        std::fflush(stderr);
        answer = answerFromEnvironment();
    }
    switch (answer) {
    // Only this answer returns true, upon which assertImpl marks the site; IGNORE_ALL needs no
    // mark, as its flag is tested before the map.
    case AssertAnswer::IGNORE_THIS:
        return true;
    case AssertAnswer::IGNORE_ALL:
        gIgnoreAllAsserts = true;
        return false;
    case AssertAnswer::CRASH:
        std::abort();
    case AssertAnswer::KILL:
        ::_exit(1);
    case AssertAnswer::CONTINUE:
        break;
    }
    return false;
}

} // namespace Tessra
