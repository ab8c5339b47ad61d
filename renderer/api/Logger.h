#pragma once

#include "base/common/Object.h"
#include "renderer/api/IStats.h"
#include "renderer/api/LogMessage.h"

namespace Tessra::Abstract {

// The host's log: the core reports messages to it from whatever thread they arise on.
class Logger : public Polymorphic {
public:
    // A new render phase begins. The host passes it on to the core's statistics, which time the
    // phases; hosts that keep no phase times ignore it.
    virtual void setRenderPhase(RenderPhase phase) {}

    // Records the message; the caller keeps it.
    virtual void log(LogMessage const& message) = 0;

    // The fraction done of the current long step, 0 to 1. Hosts that show no progress ignore it.
    virtual void progress(double fraction) {}
};

} // namespace Tessra::Abstract
