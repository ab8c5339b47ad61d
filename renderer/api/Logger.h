#pragma once

#include "base/common/Object.h"
#include "renderer/api/LogMessage.h"

namespace Tessra::Abstract {

// The host's log: the core reports messages to it from whatever thread they arise on.
class Logger : public Polymorphic {
public:
    // Records the message; the caller keeps it.
    virtual void log(LogMessage const& message) = 0;

    // The fraction done of the current long step, 0 to 1. Hosts that show no progress ignore it.
    virtual void progress(double fraction) {}
};

} // namespace Tessra::Abstract
