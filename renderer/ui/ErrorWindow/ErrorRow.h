#pragma once

#include "renderer/api/LogMessage.h"

#include <wx/clntdata.h>
#include <wx/gdicmn.h>

class wxStaticBitmap;
class wxTextCtrl;

namespace Tessra {

class CustomTextButton;

// The record of one row of the error window. Each of the row's four controls owns a copy as its
// client object, so any of them leads to the whole row; the toolkit deletes a copy with its control.
class MyClientData : public wxClientData {
public:
    explicit MyClientData(LogMessage message) : message(std::move(message)) {}

    // A copy of the listed message; its action callback stays alive while a row holds it.
    LogMessage message;
    wxStaticBitmap* icon = nullptr;
    wxTextCtrl* textCtrl = nullptr;
    CustomTextButton* dismissButton = nullptr;
    CustomTextButton* ignoreButton = nullptr;
    // Character positions of the links in the row text, as half-open ranges; 0, 0 when absent.
    long actionStart = 0;
    long actionEnd = 0;
    long learnMoreStart = 0;
    long learnMoreEnd = 0;
    // The stock cursor last set on the row text.
    wxStockCursor cursorKind = wxCURSOR_IBEAM;
};

} // namespace Tessra
