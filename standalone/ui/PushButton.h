#pragma once

#include "base/common/Function.h"
#include "base/common/SharedPtr.h"
#include "base/ui/CustomButton.h"

#include <wx/bitmap.h>
#include <wx/string.h>

namespace Tessra {

// A skinned push button of the application's dialogs: a text label, no images, no action of its
// own (the dialog binds its id), enabled, at least `minSize`. The parent owns it.
inline CustomButton* pushButton(wxWindow* const parent, EnviroConfig const& skin, int const id,
                                char const* const label, wxSize const minSize) {
    auto* const button = new CustomButton(parent, skin, id, wxString::FromUTF8(label), wxBitmap(), wxBitmap(),
                                          SharedPtr<Function<void()>>(), CustomButton::PUSH,
                                          Flags<TovelBorderState>(TovelBorderState::ENABLED));
    button->SetMinSize(minSize);
    return button;
}

} // namespace Tessra
