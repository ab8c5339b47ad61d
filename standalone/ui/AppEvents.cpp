#include "standalone/ui/AppEvents.h"

#include <wx/app.h>

namespace Tessra {

wxEventType const vfbClosedEventType = wxNewEventType();
wxEventType const renderFinishedEventType = wxNewEventType();
wxEventType const startRenderEventType = wxNewEventType();

void queueAppEvent(wxEventType const type) {
    if (wxAppConsole* const app = wxAppConsole::GetInstance()) {
        // The application object takes ownership of the copy.
        app->QueueEvent(wxCommandEvent(type, 0).Clone());
    }
}

} // namespace Tessra
