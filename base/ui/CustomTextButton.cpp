/*
 * Turns mouse events on a piece of text into colour changes and a callback run. Two flags decide
 * the colour: hovered wins, then visited, then normal, and a colour setter repaints when the state
 * it belongs to is on show. A web address is wrapped into the same callback type as a caller's
 * own, so a click takes one path for both.
 */
#include "base/ui/CustomTextButton.h"

#include "base/common/Assert.h"
#include "base/ui/GUIUtils.h"
#include "base/ui/WxUiUtils.h"

namespace Tessra {

namespace {

// The lambda holds its own copy of the address, since the click may come long after the caller's
// string is gone. The result of openInBrowser is dropped, so a click on a refused address passes
// silently.
SharedPtr<Function<void()>> browserCallback(String const& url) {
    return makeWrapperFunctionPtr([url] { Utils::openInBrowser(url); });
}

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(CustomTextButton, wxGenericStaticText)
    EVT_LEFT_UP(CustomTextButton::onMouseLButtonUp)
    EVT_ENTER_WINDOW(CustomTextButton::onMouseEnter)
    EVT_LEAVE_WINDOW(CustomTextButton::onMouseLeave)
wxEND_EVENT_TABLE()
    // clang-format on

    CustomTextButton::CustomTextButton(wxWindow* const parent, int const id, String const& label,
                                       SharedPtr<Function<void()>> const& callback, wxPoint const& pos,
                                       wxSize const& size)
    : wxGenericStaticText(parent, id, toWxString(label), pos, size, 0, wxStaticTextNameStr), callback(callback) {
    assertLibStarted();
    // Until a setter changes one of them, hovering and visiting leave the text's colour as it is.
    normalColour = hoverColour = visitedColour = GetForegroundColour();
}

CustomTextButton::CustomTextButton(wxWindow* const parent, int const id, String const& label, String const& url)
    : CustomTextButton(parent, id, label, browserCallback(url), wxDefaultPosition, wxDefaultSize) {}

CustomTextButton::~CustomTextButton() = default;

void CustomTextButton::setClickCallback(SharedPtr<Function<void()>> const& newCallback) {
    callback = newCallback;
}

void CustomTextButton::setHyperlink(String const& url) {
    callback = browserCallback(url);
}

void CustomTextButton::show(wxColour const& colour) {
    SetForegroundColour(colour);
    Refresh();
}

void CustomTextButton::setNormalColour(wxColour const& colour) {
    normalColour = colour;
    if (!visited && !hovered) {
        show(normalColour);
    }
}

void CustomTextButton::setHoverColour(wxColour const& colour) {
    hoverColour = colour;
    if (hovered) {
        show(hoverColour);
    }
}

void CustomTextButton::setVisitedColour(wxColour const& colour) {
    visitedColour = colour;
    if (visited && !hovered) {
        show(visitedColour);
    }
}

void CustomTextButton::setVisited(bool const newVisited) {
    visited = newVisited;
    // Under the mouse the hover colour stays; onMouseLeave later picks the resting colour from the
    // new flag.
    if (!hovered) {
        show(restingColour());
    }
}

void CustomTextButton::onMouseLButtonUp(wxMouseEvent&) {
    // A copy: the callback may replace itself or destroy this button.
    SharedPtr<Function<void()>> const run = callback;
    // Without a callback the click is ignored.
    if (run) {
        (*run)();
    }
}

void CustomTextButton::onMouseEnter(wxMouseEvent&) {
    hovered = true;
    SetCursor(wxCursor(wxCURSOR_HAND));
    show(hoverColour);
}

void CustomTextButton::onMouseLeave(wxMouseEvent&) {
    hovered = false;
    show(restingColour());
}

} // namespace Tessra
