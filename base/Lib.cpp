#include "base/Lib.h"

#include "base/common/Assert.h"
#include "base/system/Unix.h"
#include "base/thread/Scheduler.h"
#include "base/ui/WxStartup.h"

#include <atomic>

namespace Tessra {
namespace Lib {

namespace {

std::atomic<int> gStartupCount{0};

} // namespace

bool startup() {
    if (gStartupCount.fetch_add(1) != 0) {
        return true;
    }
    Platform::startup();
    assertStartup();
    Scheduler::startup();
    wxStartup();
    return true;
}

void shutdown() {
    int count = gStartupCount.load();
    do {
        if (count <= 0) {
            return;
        }
    } while (!gStartupCount.compare_exchange_weak(count, count - 1));
    if (count != 1) {
        return;
    }
    // Not the reverse of the start: the scheduler goes first and the UI toolkit last.
    Scheduler::shutdown();
    Platform::shutdown();
    assertShutdown();
    wxShutdown();
}

bool isStarted() {
    return gStartupCount.load() > 0;
}

} // namespace Lib

} // namespace Tessra
