#pragma once

#include "base/common/Function.h"
#include "base/common/SharedPtr.h"
#include "base/string/String.h"

#include <wx/colour.h>
#include <wx/event.h>
#include <wx/generic/stattextg.h>

namespace Tessra {

// A piece of static text that acts as a link: it shows its hover colour and the hand cursor while
// the mouse is over it and runs its callback when the left button is released over it. At rest it
// shows its visited colour once marked visited, else its normal colour. It is the toolkit's generic
// static text, which has a window of its own and so hears the mouse come and go. User-interface
// thread only.
class CustomTextButton : public wxGenericStaticText {
public:
    // The three colours start as the text's foreground colour.
    CustomTextButton(wxWindow* parent, int id, String const& label, SharedPtr<Function<void()>> const& callback,
                     wxPoint const& pos, wxSize const& size);
    // A click opens `url` in the default browser (http and https addresses only); the button is
    // not marked visited by it.
    CustomTextButton(wxWindow* parent, int id, String const& label, String const& url);
    ~CustomTextButton() override;

    void setClickCallback(SharedPtr<Function<void()>> const& callback);
    void setHyperlink(String const& url);

    // Each stores its colour and shows it at once when it is the colour of the present state.
    void setNormalColour(wxColour const& colour);
    void setHoverColour(wxColour const& colour);
    void setVisitedColour(wxColour const& colour);
    // Shows the visited or the normal colour unless the mouse is over the text.
    void setVisited(bool visited);

    bool isVisited() const { return visited; }
    bool isHovered() const { return hovered; }

private:
    void onMouseLButtonUp(wxMouseEvent& event);
    void onMouseEnter(wxMouseEvent& event);
    void onMouseLeave(wxMouseEvent& event);

    void show(wxColour const& colour);
    wxColour const& restingColour() const { return visited ? visitedColour : normalColour; }

    SharedPtr<Function<void()>> callback;
    wxColour normalColour;
    wxColour hoverColour;
    wxColour visitedColour;
    bool visited = false;
    bool hovered = false;

    wxDECLARE_EVENT_TABLE();
};

} // namespace Tessra
