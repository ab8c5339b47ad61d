#pragma once

#include "base/common/Array.h"
#include "base/string/String.h"

#include <wx/window.h>

class wxBoxSizer;

namespace Tessra {

// The base of every sidebar page of the frame-buffer window: a plain window whose title is the
// page's tab caption, with section headers of a bold upper-case text over a two-pixel line.
// User-interface thread only.
class MyTabControl : public wxWindow {
public:
    // The space above a header that follows other content.
    static constexpr int HEADER_TOP_SPACE = 15;

    MyTabControl(wxWindow* parent, String const& title);
    ~MyTabControl() override;

    // Appends a header to the page's vertical sizer; returns its text and its separator, in that
    // order. A top space above 0 adds a spacer first.
    Array<wxWindow*> addHeader(wxBoxSizer* sizer, String text, int topSpace);
    void OnSeparatorDraw(wxPaintEvent& event);

    String title;
};

} // namespace Tessra
