/*
 * Sends a benchmark result to the results service and tells the user how it went. submitResult
 * drives the sequence: it collects the name and e-mail in a modal dialog, has the form built and
 * signed, posts it over HTTPS and judges the reply. The other public functions work on text and
 * replies without opening a window. The signature covers the cleaned report text, so the field
 * sent and the text signed must stay the same string.
 */
#include "standalone/ui/ResultSubmission.h"

#include "base/ui/CustomButton.h"
#include "base/ui/GUIUtils.h"
#include "base/ui/WxUiUtils.h"
#include "standalone/ui/SubmissionDialog.h"

#include <locale>
#include <sstream>
#include <string>
#include <wx/msgdlg.h>
#include <wx/utils.h>

// After the message dialog header, which declares its base class.
#include <wx/generic/msgdlgg.h>

namespace Tessra {

namespace {

constexpr wchar_t FIRST_NON_ASCII = 128;
constexpr long HTTP_SUCCESS_FIRST = 200;
constexpr long HTTP_SUCCESS_END = 300;
// The operating system the service records for the result.
constexpr char const* PLATFORM_NAME = "Linux";

// The toolkit's own message box rather than the desktop's, so that it looks the same on every desktop.
void showMessage(wxWindow* const parent, String const& text, char const* const title, long const style) {
    wxGenericMessageDialog box(parent, toWxString(text), wxString(title), style);
    box.ShowModal();
}

} // namespace

String postedStatsText(String const& statsText) {
    String posted = statsText;
    for (int k = 0; k < posted.length(); ++k) {
        // The test for negative values matters where wchar_t is signed, as on Linux. Each replaced
        // character gives exactly one blank, so the length does not change.
        if (posted[k] >= FIRST_NON_ASCII || posted[k] < 0) {
            posted[k] = L' ';
        }
    }
    posted.afterUpdate();
    return posted;
}

String speedFieldText(double const cpuSpeedGHz) {
    std::wostringstream stream;
    // Without the classic locale the stream would follow the global one, and 3.4 could be written
    // with a decimal comma.
    stream.imbue(std::locale::classic());
    stream << cpuSpeedGHz;
    return String(stream.str().c_str());
}

FormFields makeSubmissionForm(String const& statsText, String const& nickname, String const& email,
                              double const cpuSpeedGHz, ServicesConfig const& services) {
    // Cleaned once and used for both fields: signing the original text instead would give a
    // signature that does not match the posted one whenever a character was replaced.
    String const stats = postedStatsText(statsText);
    return FormFields{
        {String("stats"), stats},
        {String("signature"), services.sign(stats)},
        {String("benchName"), nickname},
        {String("benchEmail"), email},
        {String("benchCpuSpeedGHz"), speedFieldText(cpuSpeedGHz)},
        {String("version"), String(PLATFORM_NAME)},
    };
}

bool isAcceptedReply(HttpsReply const& reply) {
    String const& body = reply.body;
    // The match is exact: "OK" passes, while "ok" followed by a line feed has length 3 and counts
    // as refused. A redirect status such as 302 is refused whatever its body.
    return reply.status >= HTTP_SUCCESS_FIRST && reply.status < HTTP_SUCCESS_END && body.length() == 2 &&
           (body[0] == L'o' || body[0] == L'O') && (body[1] == L'k' || body[1] == L'K');
}

String refusalText(HttpsReply const& reply) {
    if (!reply.body.isEmpty()) {
        return reply.body;
    }
    if (!reply.error.isEmpty()) {
        return reply.error;
    }
    // Reached only when both texts are empty, for example a bare 500, which reads "The results
    // service answered with HTTP status 500."
    return String("The results service answered with HTTP status ") + String(std::to_string(reply.status).c_str()) +
           String(".");
}

void submitResult(wxWindow* const parent, EnviroConfig const& skin, String const& statsText, double const cpuSpeedGHz,
                  CustomButton& submitButton, ServicesConfig const& services) {
    if (!services.canSubmitResults()) {
        return;
    }
    String nickname;
    String email;
    {
        // The block ends the dialog's life before the request starts; the two texts are copied out
        // first because they are read from its controls.
        SubmissionDialog dialog(parent, skin);
        if (dialog.ShowModal() != wxID_OK) {
            return;
        }
        nickname = dialog.getNickname();
        email = dialog.getEmail();
    }
    FormFields const form = makeSubmissionForm(statsText, nickname, email, cpuSpeedGHz, services);
    HttpsReply reply;
    {
        // The busy cursor lasts as long as this object, so the block restores the normal cursor
        // before a message box opens.
        wxBusyCursor const busy;
        reply = httpsPost(String("https://") + services.getResultsHost() + services.getResultsPath(), form,
                          services.getResultsCaFile());
    }
    if (!isAcceptedReply(reply)) {
        showMessage(parent, refusalText(reply), "Error submitting the result.", wxOK | wxCENTRE | wxICON_ERROR);
        return;
    }
    showMessage(parent, String("Done!\nThe result has been successfully submitted to our server."), "Success",
                wxOK | wxCENTRE | wxICON_INFORMATION);
    if (services.getFollowUpUrl().hasValue()) {
        Utils::openInBrowser(services.getFollowUpUrl().value());
    }
    // Reached only after an accepted reply. The earlier returns leave the button as it was, so the
    // user can try again.
    submitButton.Enable(false);
}

} // namespace Tessra
