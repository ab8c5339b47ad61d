#pragma once

#include "base/common/Exception.h"
#include "base/string/String.h"

#include <exception>
#include <functional>

namespace Tessra {

// Runs steps that must not cost each other, as the checks and saves of a run's files: a failing
// step's message is kept and the next step runs.
class FailureList {
public:
    void attempt(std::function<void()> const& step) {
        try {
            step();
        } catch (std::exception const& error) {
            add(String::fromUtf8(error.what()));
        }
    }

    // Keeps a failure found without an exception.
    void add(String const& message) {
        if (!mMessages.isEmpty()) {
            mMessages += String("\n");
        }
        mMessages += message;
    }

    bool any() const { return !mMessages.isEmpty(); }

    // Every kept message, a line each.
    String const& messages() const { return mMessages; }

    // Throws one Exception with every kept message, a line each; nothing when all steps passed.
    void throwIfAny() const {
        if (any()) {
            throw Exception(mMessages);
        }
    }

private:
    String mMessages;
};

} // namespace Tessra
