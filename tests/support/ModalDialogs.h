#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/utils.h>

namespace Tessra::Testing {

// Waits, from the event loop, for a modal dialog of type T to be on the screen and then runs `act`
// on it once. Returns at once: the waiting goes on in whatever loop runs next, a modal dialog's own
// included, so that a test can answer dialogs that code under test opens and runs itself. Fails the
// test when none shows within `timeoutMs`.
template <typename T>
void actOnModal(std::function<void(T&)> act, int timeoutMs = 30000);

namespace Detail {

// The pause between two looks, in milliseconds.
inline constexpr int MODAL_POLL_MS = 5;

template <typename T>
void lookForModal(std::function<void(T&)> act, int const remainingMs) {
    for (wxWindow* const window : wxTopLevelWindows) {
        T* const dialog = dynamic_cast<T*>(window);
        if (dialog && dialog->IsModal() && dialog->IsShownOnScreen()) {
            act(*dialog);
            return;
        }
    }
    if (remainingMs <= 0) {
        ADD_FAILURE() << "no modal dialog of the expected type appeared";
        return;
    }
    wxMilliSleep(MODAL_POLL_MS);
    wxTheApp->CallAfter([act, remainingMs] { lookForModal<T>(act, remainingMs - MODAL_POLL_MS); });
}

} // namespace Detail

template <typename T>
void actOnModal(std::function<void(T&)> act, int const timeoutMs) {
    wxTheApp->CallAfter([act, timeoutMs] { Detail::lookForModal<T>(act, timeoutMs); });
}

} // namespace Tessra::Testing
