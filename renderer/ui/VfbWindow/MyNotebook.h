#pragma once

#include "base/ui/EnviroConfig.h"

#include <wx/aui/auibook.h>
#include <wx/aui/tabart.h>

namespace Tessra {

// The sidebar's tab art: every tab a flat bordered box a quarter of the strip wide, in the skinned
// controls' colours, with its caption centred in the skin's text colour and 12 pixels high.
class MyNotebookStyle : public wxAuiSimpleTabArt {
public:
    explicit MyNotebookStyle(EnviroConfig const& skin);
    ~MyNotebookStyle() override;

    wxAuiTabArt* Clone() override;
    void DrawTab(wxDC& dc, wxWindow* wnd, wxAuiNotebookPage const& page, wxRect const& inRect, int closeButtonState,
                 wxRect* outTabRect, wxRect* outButtonRect, int* xExtent) override;

private:
    EnviroConfig mSkin;
};

// The sidebar notebook: tabs on top, no borders, no close or scroll buttons; tabs drawn by
// MyNotebookStyle. User-interface thread only.
class MyNotebook : public wxAuiNotebook {
public:
    MyNotebook(wxWindow* parent, EnviroConfig const& skin);
    ~MyNotebook() override;
};

} // namespace Tessra
