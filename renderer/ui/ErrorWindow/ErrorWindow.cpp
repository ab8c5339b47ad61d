/*
 * Decides where a message goes: to a row of the window, to the queue of the user-interface thread,
 * or to standard error. addMessage chooses by thread, by whether a list change is running and by
 * whether windows are enabled; what it queues comes back through drainQueue, which uses the same
 * listing step. init and shutdown switch windows on and off under the mutex of the shared
 * settings, which also guards the queue. Since that mutex is not recursive, it is released before
 * calls that lock it again.
 */
#include "renderer/ui/ErrorWindow/ErrorWindow.h"

#include "base/ui/EmbeddedImages.h"
#include "base/ui/WindowImages.h"
#include "renderer/api/LogMessage.h"
#include "renderer/ui/WindowHost.h"

#include <cstdio>
#include <exception>
#include <utility>
#include <wx/app.h>
#include <wx/thread.h>

namespace Tessra {

ErrorWindow::Settings ErrorWindow::settings;
ErrorWindow* ErrorWindow::instance = nullptr;
bool ErrorWindow::changing = false;

void ErrorWindow::init() {
    // Read through the console base: without a display the application object is no wxApp.
    wxAppConsole const* const app = wxAppConsole::GetInstance();
    bool const display = app && app->IsGUI();
    if (display) {
        settings.errorIcon = _wxConvertMemoryToBitmap(EICON_ERROR, EICON_ERROR_SIZE, wxBITMAP_TYPE_ANY);
        settings.warningIcon = _wxConvertMemoryToBitmap(EICON_WARNING, EICON_WARNING_SIZE, wxBITMAP_TYPE_ANY);
    }
    // The flag is raised after the icons are stored, so no row is built from an icon that is not
    // there yet.
    std::lock_guard<std::mutex> const lock(settings.mutex);
    settings.windowsEnabled = display;
}

void ErrorWindow::shutdown() {
    std::vector<LogMessage> pending;
    {
        std::lock_guard<std::mutex> const lock(settings.mutex);
        // Lowering the flag and taking the queue under one lock leaves no gap: a message queued
        // earlier is in pending, a later one finds windows off and goes to standard error.
        settings.windowsEnabled = false;
        pending.swap(settings.queue);
    }
    // Closed with the mutex free, because onClose locks it to clear the SHOW_ONCE ids.
    if (instance) {
        instance->Close(false);
    }
    // The icons go with the toolkit, not at process exit after it.
    settings.errorIcon = wxNullBitmap;
    settings.warningIcon = wxNullBitmap;
    for (LogMessage const& message : pending) {
        writeToConsole(message);
    }
}

String ErrorWindow::consoleText(LogMessage const& message) {
    String const kind = message.type() == LogMessage::Type::Error ? "Error: " : "Warning: ";
    return kind + message.text();
}

void ErrorWindow::writeToConsole(LogMessage const& message) {
    if (isIgnored(message.id())) {
        return;
    }
    String text = consoleText(message);
    // Details follow in brackets: a warning "Low memory" with the details "see log" gives
    // "Warning: Low memory (see log)".
    if (!message.details().isEmpty()) {
        text += String(" (") + message.details() + ")";
    }
    text += L'\n';
    std::fputs(String::toNative(text).cStr(), stderr);
    std::fflush(stderr);
}

bool ErrorWindow::isIgnored(int const id) {
    std::lock_guard<std::mutex> const lock(settings.mutex);
    // Ids are compared as unsigned: -1 becomes 4294967295 here and in ignoreMessageId alike, so
    // negative ids match too.
    return settings.ignoredIds.count(std::uint32_t(id)) != 0;
}

void ErrorWindow::addMessage(LogMessage const& message) {
    // The thread is tested first, so other threads never read changing here, which has no lock.
    if (!wxThread::IsMain() || changing) {
        enqueue(message);
        return;
    }
    bool enabled = false;
    {
        std::lock_guard<std::mutex> const lock(settings.mutex);
        enabled = settings.windowsEnabled;
    }
    if (!enabled) {
        writeToConsole(message);
        return;
    }
    listMessage(message);
}

void ErrorWindow::enqueue(LogMessage const& message) {
    {
        std::lock_guard<std::mutex> const lock(settings.mutex);
        if (settings.windowsEnabled) {
            settings.queue.push_back(message);
            // Asked under the mutex, so that shutdown cannot end the toolkit in between; one
            // request drains everything queued until it runs.
            wxAppConsole* const app = wxAppConsole::GetInstance();
            if (!settings.drainRequested && app) {
                settings.drainRequested = true;
                app->CallAfter(&ErrorWindow::drainQueue);
            }
            return;
        }
    }
    writeToConsole(message);
}

void ErrorWindow::drainQueue() {
    std::vector<LogMessage> pending;
    bool enabled = false;
    {
        std::lock_guard<std::mutex> const lock(settings.mutex);
        // Taking the queue and clearing the request in one locked step means that a message queued
        // during the loop below asks for a drain of its own.
        pending.swap(settings.queue);
        settings.drainRequested = false;
        enabled = settings.windowsEnabled;
    }
    for (LogMessage const& message : pending) {
        if (!enabled) {
            writeToConsole(message);
            continue;
        }
        // Runs inside the toolkit's event handling, which no exception may leave.
        try {
            listMessage(message);
        } catch (std::exception const& error) {
            std::fprintf(stderr, "Error: the error window could not list a message: %s\n", error.what());
            writeToConsole(message);
        }
    }
}

void ErrorWindow::listMessage(LogMessage const& message) {
    if (!instance) {
        Handle<wxWindow*> const parent = WindowHost::mainWindow();
        // Assigned only once the constructor has returned, so if it throws, instance stays null
        // and the next message tries again.
        instance = new ErrorWindow(parent.get());
    }
    instance->addMessageImpl(message);
}

void ErrorWindow::setConfig(ICore::ErrorWindowConfig const& config) {
    std::lock_guard<std::mutex> const lock(settings.mutex);
    settings.config = config;
}

ICore::ErrorWindowConfig ErrorWindow::getConfig() {
    std::lock_guard<std::mutex> const lock(settings.mutex);
    return settings.config;
}

void ErrorWindow::ignoreMessageId(int const id) {
    std::lock_guard<std::mutex> const lock(settings.mutex);
    settings.ignoredIds.insert(std::uint32_t(id));
}

void ErrorWindow::resetIgnoredMessageIds() {
    std::lock_guard<std::mutex> const lock(settings.mutex);
    settings.ignoredIds.clear();
}

void ErrorWindow::setHelpDesk(HelpDesk const& helpDesk) {
    std::lock_guard<std::mutex> const lock(settings.mutex);
    settings.helpDesk = helpDesk;
}

} // namespace Tessra
