#pragma once

#include "renderer/api/ICore.h"
#include "renderer/ui/WindowHost.h"

class wxWindow;

namespace Tessra {

// Tells the host that a window's content is about to change (window event 2) for its lifetime,
// and that it changed (event 3) at its end, also when the change ends by an exception or drops
// what it was given. User-interface thread only.
class ContentChange {
public:
    explicit ContentChange(wxWindow* const window) : mWindow(window) {
        WindowHost::notify(mWindow, WindowEvent::CONTENT_CHANGE_BEGIN);
    }
    ~ContentChange() { WindowHost::notify(mWindow, WindowEvent::CONTENT_CHANGE_END); }
    ContentChange(ContentChange const&) = delete;
    ContentChange& operator=(ContentChange const&) = delete;

private:
    wxWindow* mWindow;
};

} // namespace Tessra
