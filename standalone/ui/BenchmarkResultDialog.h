#pragma once

#include "base/io/FilePath.h"
#include "base/net/ServicesConfig.h"
#include "base/string/String.h"
#include "base/ui/EnviroConfig.h"

#include <wx/dialog.h>

class wxStaticText;

namespace Tessra {

class CustomButton;
class CustomTextButton;

// The modal window shown after a benchmark render that finished normally: the result message,
// "Copy to clipboard", "Submit results" (see ResultSubmission.h) and a link to the benchmark's
// forum page. It reads the render report once, without its scene section, and the installation's
// services configuration: without a results service "Submit results" is disabled with a tooltip
// saying so (why, where an address or a key is given that does not fit), and without a forum
// address there is no link. It has no closing button; the close
// box or Escape closes it. User-interface thread only.
class BenchmarkResultDialog : public wxDialog {
public:
    static constexpr int SUBMIT_ID = 1;
    static constexpr int COPY_ID = 2;
    static constexpr char const* NOT_CONFIGURED_TIP = "Result submission is not configured on this installation.";

    // Throws Exception when the report cannot be read.
    BenchmarkResultDialog(wxWindow* parent, EnviroConfig const& skin, FilePath const& statsFile, double cpuSpeedGHz);
    ~BenchmarkResultDialog() override;

    // The report as shown, copied and posted.
    String const& getStatsText() const { return statsText; }
    wxStaticText* getMessageText() const { return messageText; }
    CustomButton* getCopyButton() const { return copyButton; }
    CustomButton* getSubmitButton() const { return submitButton; }
    // Null when no forum address is configured.
    CustomTextButton* getForumLink() const { return forumLink; }
    // The services configuration as the dialog read it, with what it ignored, for the log.
    ServicesConfig const& getServices() const { return services; }

private:
    void onButton(wxCommandEvent& event);
    void onCharHook(wxKeyEvent& event);
    void copyToClipboard();

    String statsText;
    EnviroConfig skin;
    double cpuSpeedGHz;
    ServicesConfig services;
    wxStaticText* messageText = nullptr;
    CustomButton* copyButton = nullptr;
    CustomButton* submitButton = nullptr;
    CustomTextButton* forumLink = nullptr;
};

} // namespace Tessra
