#pragma once

#include "base/string/String.h"

#include <wx/log.h>

namespace Tessra {

// While it lives, the toolkit's errors and warnings logged on this thread are kept here instead of
// reaching the process's log target: a toolkit call that fails tells its cause only to the log
// (an image handler's "Invalid IHDR data", "Couldn't save PNG image."). Logging on this thread is
// enabled for the while, also where the library's start-up disabled it, and set back after. The
// toolkit keeps one target for the main thread and one per other thread, so a capture catches only
// its own thread's messages. Made and destroyed on one thread, and never two at once on it.
class WxLogCapture final : public wxLog {
public:
    WxLogCapture();
    WxLogCapture(WxLogCapture const&) = delete;
    WxLogCapture& operator=(WxLogCapture const&) = delete;
    ~WxLogCapture() override;

    // The messages caught, oldest first, joined by "; "; empty when none was logged.
    String text() const;

protected:
    void DoLogRecord(wxLogLevel level, wxString const& message, wxLogRecordInfo const& info) override;

private:
    bool const mMainThread;
    bool const mWasEnabled;
    wxLog* const mPrevious;
    wxString mText;
};

} // namespace Tessra
