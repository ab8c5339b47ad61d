#pragma once

#include "base/string/String.h"

#include <wx/string.h>

namespace Tessra {

// The web address of the help page about internal errors, the link of every assertion message.
inline constexpr char const* WX_ASSERTION_HELP_URL = "https://support.tessra-renderer.com/internal-error";

// The error text of a failed wxWidgets assertion: a fixed first line, then the file with the line
// in parentheses, the function, the condition and the message, one per line.
String wxAssertionText(String const& file, int line, String const& function, String const& condition,
                       String const& message);

// wxWidgets' assertion handler while the core library is started: the failed assertion becomes
// an error (id -11) in the error window. An assertion raised while one is being reported is
// dropped.
void tessraWxAssertHandler(wxString const& file, int line, wxString const& function, wxString const& condition,
                           wxString const& message);

} // namespace Tessra
