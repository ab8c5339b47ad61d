#include "renderer/ui/ErrorWindow/ErrorWindow.h"

#include "renderer/api/LogMessage.h"

#include <cstdio>

namespace Tessra {

ErrorWindow::Settings ErrorWindow::settings;

void ErrorWindow::init() {}

void ErrorWindow::shutdown() {}

String ErrorWindow::consoleText(LogMessage const& message) {
    String const kind = message.type() == LogMessage::Type::Error ? "Error: " : "Warning: ";
    return kind + message.text();
}

void ErrorWindow::addMessage(LogMessage const& message) {
    if (settings.ignoredIds.contains(std::uint32_t(message.id()))) {
        return;
    }
    String text = consoleText(message);
    if (!message.details().isEmpty()) {
        text += String(" (") + message.details() + ")";
    }
    text += L'\n';
    std::fputs(String::toNative(text).cStr(), stderr);
    std::fflush(stderr);
}

void ErrorWindow::setConfig(ICore::ErrorWindowConfig const& config) {
    settings.config = config;
}

ICore::ErrorWindowConfig ErrorWindow::getConfig() {
    return settings.config;
}

void ErrorWindow::ignoreMessageId(int const id) {
    settings.ignoredIds.insert(std::uint32_t(id));
}

void ErrorWindow::resetIgnoredMessageIds() {
    settings.ignoredIds.clear();
}

} // namespace Tessra
