#pragma once

#include "base/net/HttpsPost.h"
#include "base/net/ServicesConfig.h"
#include "base/ui/EnviroConfig.h"

class wxWindow;

namespace Tessra {

class CustomButton;

// The report text as it is posted: every code point of 128 or more becomes a blank, so that its
// 8-bit text is exactly the ASCII that is sent and signed.
String postedStatsText(String const& statsText);

// The processor frequency as the service reads it: a wide-character stream's default form in the
// "C" locale (at most six significant digits, no trailing zeros: 0, 3.4, 2.93333).
String speedFieldText(double cpuSpeedGHz);

// The six fields of a submission, in the order the service expects: "stats", "signature",
// "benchName", "benchEmail", "benchCpuSpeedGHz", "version".
FormFields makeSubmissionForm(String const& statsText, String const& nickname, String const& email, double cpuSpeedGHz,
                              ServicesConfig const& services);

// The service accepted the submission: an HTTP status of 2xx and the body "ok" in any case.
bool isAcceptedReply(HttpsReply const& reply);

// What the error box shows for a refused submission: the body, else the transfer's error, else the
// HTTP status.
String refusalText(HttpsReply const& reply);

// "Submit results": asks for the nickname and e-mail (SubmissionDialog), posts the form to the
// configured results service and tells the outcome in a message box with `parent` as its parent.
// After an accepted submission the follow-up page opens in the browser and `submitButton` is
// disabled. Does nothing when submission is not configured. Blocks the user-interface thread,
// with the busy cursor, while the request runs.
void submitResult(wxWindow* parent, EnviroConfig const& skin, String const& statsText, double cpuSpeedGHz,
                  CustomButton& submitButton, ServicesConfig const& services);

} // namespace Tessra
