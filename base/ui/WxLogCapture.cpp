#include "base/ui/WxLogCapture.h"

#include "base/ui/WxUiUtils.h"

#include <wx/thread.h>

namespace Tessra {

namespace {

// The toolkit routes the main thread's messages to the process-wide target and every other
// thread's to a target of that thread.
wxLog* setTarget(bool const mainThread, wxLog* const target) {
    return mainThread ? wxLog::SetActiveTarget(target) : wxLog::SetThreadActiveTarget(target);
}

} // namespace

WxLogCapture::WxLogCapture()
    : mMainThread(wxThread::IsMain()),
      mWasEnabled(wxLog::EnableLogging(true)),
      mPrevious(setTarget(mMainThread, this)) {}

WxLogCapture::~WxLogCapture() {
    setTarget(mMainThread, mPrevious);
    wxLog::EnableLogging(mWasEnabled);
}

String WxLogCapture::text() const {
    return fromWxString(mText);
}

void WxLogCapture::DoLogRecord(wxLogLevel const level, wxString const& message, wxLogRecordInfo const&) {
    // Information and debugging lines are no cause of a failure.
    if (level > wxLOG_Warning) {
        return;
    }
    if (!mText.empty()) {
        mText += "; ";
    }
    mText += message;
}

} // namespace Tessra
