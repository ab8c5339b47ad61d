#pragma once

#include "renderer/api/ICore.h"

#include <cstdint>
#include <set>

namespace Tessra {

class LogMessage;

// The process-wide list of the messages shown to the user. Until the window itself exists, each
// message goes to standard error; the display level and the ignored ids are kept as the window
// keeps them. Every operation runs on the user-interface thread.
class ErrorWindow {
public:
    ErrorWindow() = delete;

    // Library start-up and shut-down. Without a window there is nothing to prepare or close; the
    // configuration and the ignored ids live until process exit.
    static void init();
    static void shutdown();

    // Lists the message unless the user chose to ignore its id.
    static void addMessage(LogMessage const& message);

    static void setConfig(ICore::ErrorWindowConfig const& config);
    static ICore::ErrorWindowConfig getConfig();

    // Adds an id to the ignored ids (the "Ignore similar messages" link).
    static void ignoreMessageId(int id);
    // Forgets every ignored id.
    static void resetIgnoredMessageIds();

    // The text written for a message: "Error: " or "Warning: " followed by the message text.
    static String consoleText(LogMessage const& message);

private:
    struct Settings {
        ICore::ErrorWindowConfig config;
        std::set<std::uint32_t> ignoredIds;
    };

    static Settings settings;
};

} // namespace Tessra
