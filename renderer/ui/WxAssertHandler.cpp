/*
 * Turns a failed wxWidgets assertion into an entry in the error window. The handler converts the
 * toolkit's strings, has wxAssertionText join them into one text and passes it on with a help
 * link. A static flag covers the whole report, because the error window is itself built on
 * wxWidgets and could assert in turn, which would otherwise recurse.
 */
#include "renderer/ui/WxAssertHandler.h"

#include "base/common/ScopeGuard.h"
#include "base/string/ToStr.h"
#include "renderer/api/LogMessage.h"
#include "renderer/ui/ErrorWindow/ErrorWindow.h"

namespace Tessra {

namespace {

String fromWx(wxString const& text) {
    return String(text.wc_str());
}

} // namespace

String wxAssertionText(String const& file, int const line, String const& function, String const& condition,
                       String const& message) {
    return "An internal error occured: wxWidgets Assertion failure. Please report this problem to us.\nFile: " +
           file + "(" + toStr(line) + ")\nFunction: " + function + "\nCondition: " + condition +
           "\nMessage: " + message;
}

void tessraWxAssertHandler(wxString const& file, int const line, wxString const& function,
                           wxString const& condition, wxString const& message) {
    static bool recursionGuard = false;
    if (recursionGuard) {
        return;
    }
    // Cleared again on every way out, also when the error window throws.
    auto const reporting = assignForScope(recursionGuard, true);
    LogMessage const error(LogMessage::Type::Error, LogMessage::ID_WX_ASSERTION,
                           wxAssertionText(fromWx(file), line, fromWx(function), fromWx(condition), fromWx(message)),
                           WX_ASSERTION_HELP_URL);
    ErrorWindow::addMessage(error);
}

} // namespace Tessra
