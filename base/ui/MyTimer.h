#pragma once

#include <wx/timer.h>

namespace Tessra {

// The process-wide repeating timer that lets the application object do its idle work while the
// library runs, also when no event loop of the host is running (started by wxStartup).
class MyTimer : public wxTimer {
public:
    void Notify() override;
};

// The one MyTimer while the library runs; null otherwise.
extern MyTimer* myTimer;

} // namespace Tessra
