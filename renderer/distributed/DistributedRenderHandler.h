#pragma once

#include "base/common/Object.h"
#include "base/thread/StandbyThread.h"
#include "renderer/distributed/DistributedRender.h"

#include <atomic>

namespace Tessra {

// The master's link to one slave for one frame, run on a thread of its own.
class DistributedRender::Handler : public Noncopyable {
public:
    // Configures the thread; it starts with the link.
    explicit Handler(DistributedRender* owner);

    // The slave: a dotted IPv4 address or a host name.
    String address;
    // The scene file the slave receives.
    String sceneFile;
    SceneExtraData extraData;
    SharedPtr<MessageCallback> messageCallback;
    DistributedRender* owner;
    StandbyThread thread;
    // True until the link has ended.
    std::atomic<bool> active{true};
    // clock() at the last result that merged, -1 before the first.
    std::atomic<long long> lastUpdateClock{-1};
    // The passes of the results merged while the core was rendering.
    int passesDuringRender = 0;
    int dumpsMerged = 0;
};

} // namespace Tessra
