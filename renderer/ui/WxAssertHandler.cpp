#include "renderer/ui/WxAssertHandler.h"

#include "base/string/ToStr.h"
#include "renderer/api/LogMessage.h"
#include "renderer/ui/ErrorWindow/ErrorWindow.h"

namespace Tessra {

namespace {

String fromWx(wxString const& text) {
    return String(text.wc_str());
}

// Sets the flag for its lifetime, so that it is cleared again when the error window throws.
class GuardScope {
public:
    explicit GuardScope(bool& flag) noexcept : mFlag(flag) { mFlag = true; }
    ~GuardScope() { mFlag = false; }
    GuardScope(GuardScope const&) = delete;
    GuardScope& operator=(GuardScope const&) = delete;

private:
    bool& mFlag;
};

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
    GuardScope const guard(recursionGuard);
    LogMessage const error(LogMessage::Type::Error, LogMessage::ID_WX_ASSERTION,
                           wxAssertionText(fromWx(file), line, fromWx(function), fromWx(condition), fromWx(message)),
                           WX_ASSERTION_HELP_URL);
    ErrorWindow::addMessage(error);
}

} // namespace Tessra
