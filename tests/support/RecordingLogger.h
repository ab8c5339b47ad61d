#pragma once

#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace Tessra::Testing {

// A host's log that keeps every message and every progress fraction it is given, from any thread.
// The readers return copies taken under the lock, so a test may read while workers still log.
class RecordingLogger : public Abstract::Logger {
public:
    void log(LogMessage const& message) override {
        std::lock_guard<std::mutex> const lock(mMutex);
        mMessages.push_back(message);
    }
    void progress(double const fraction) override {
        std::lock_guard<std::mutex> const lock(mMutex);
        mFractions.push_back(fraction);
    }

    std::vector<LogMessage> messages() const {
        std::lock_guard<std::mutex> const lock(mMutex);
        return mMessages;
    }
    std::vector<double> fractions() const {
        std::lock_guard<std::mutex> const lock(mMutex);
        return mFractions;
    }

    // One field of every message, in the order logged.
    std::vector<LogMessage::Type> types() const {
        return each<LogMessage::Type>([](LogMessage const& message) { return message.type(); });
    }
    std::vector<int> ids() const {
        return each<int>([](LogMessage const& message) { return message.id(); });
    }
    std::vector<String> texts() const {
        return each<String>([](LogMessage const& message) { return message.text(); });
    }
    // The texts in UTF-8.
    std::vector<std::string> lines() const {
        return each<std::string>(
            [](LogMessage const& message) { return std::string(String::toNative(message.text()).cStr()); });
    }

    // How many messages of the type were logged.
    int count(LogMessage::Type const type) const {
        std::vector<LogMessage::Type> const all = types();
        return int(std::count(all.begin(), all.end(), type));
    }
    // Whether a message with the id, or with exactly the text, was logged.
    bool has(int const id) const {
        std::vector<int> const all = ids();
        return std::find(all.begin(), all.end(), id) != all.end();
    }
    bool has(std::string const& text) const {
        std::vector<std::string> const all = lines();
        return std::find(all.begin(), all.end(), text) != all.end();
    }

    // Forgets what was logged so far.
    void clear() {
        std::lock_guard<std::mutex> const lock(mMutex);
        mMessages.clear();
        mFractions.clear();
    }

private:
    template <typename T, typename Field>
    std::vector<T> each(Field const& field) const {
        std::vector<T> result;
        std::lock_guard<std::mutex> const lock(mMutex);
        for (LogMessage const& message : mMessages) {
            result.push_back(field(message));
        }
        return result;
    }

    mutable std::mutex mMutex;
    std::vector<LogMessage> mMessages;
    std::vector<double> mFractions;
};

} // namespace Tessra::Testing
