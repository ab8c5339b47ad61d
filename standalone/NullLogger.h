#pragma once

#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"

#include <mutex>
#include <ostream>

namespace Tessra {

// The material preview's log: standard output carries only the preview's acknowledgements, so
// this logger drops the render's progress, statistics and diagnostics and writes only warnings
// and errors, one line each ("Warning: ..." or "Error: ..."), to `messages` (standard error).
// Any thread may call it.
class NullLogger : public Abstract::Logger {
public:
    explicit NullLogger(std::ostream& messages) : mMessages(messages) {}

    void log(LogMessage const& message) override {
        char const* kind = nullptr;
        if (message.type() == LogMessage::Type::Warning) {
            kind = "Warning: ";
        } else if (message.type() == LogMessage::Type::Error) {
            kind = "Error: ";
        } else {
            return;
        }
        std::lock_guard<std::mutex> const guard(mLock);
        mMessages << kind << String::toNative(message.text()).cStr() << std::endl;
    }

private:
    std::mutex mLock;
    std::ostream& mMessages;
};

} // namespace Tessra
