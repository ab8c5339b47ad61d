#pragma once

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

namespace Tessra::Testing {

// Waits for a modal dialog of type T to be on the screen and then runs `act` on it once. Returns at
// once: a timer keeps looking in whatever event loop runs next, a modal dialog's own included, also
// one that runs inside `act` of an earlier call, so that a test can answer dialogs that the code
// under test opens and runs itself. Fails the test when none shows within `timeoutMs`.
template <typename T>
void actOnModal(std::function<void(T&)> act, int timeoutMs = 30000);

namespace Detail {

class ModalWatcher : public wxTimer {
public:
    static constexpr int POLL_MS = 5;

    ModalWatcher(std::function<bool()> tryAct, int const timeoutMs)
        : tryAct(std::move(tryAct)),
          deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}

    bool finished() const { return done && !notifying; }

    void Notify() override {
        if (done || notifying) {
            return;
        }
        notifying = true;
        if (tryAct()) {
            done = true;
        } else if (std::chrono::steady_clock::now() > deadline) {
            done = true;
            ADD_FAILURE() << "no modal dialog of the expected type appeared";
        }
        if (done) {
            Stop();
        }
        notifying = false;
    }

private:
    std::function<bool()> tryAct;
    std::chrono::steady_clock::time_point deadline;
    bool done = false;
    bool notifying = false;
};

inline std::vector<std::unique_ptr<ModalWatcher>>& watchers() {
    static std::vector<std::unique_ptr<ModalWatcher>> all;
    return all;
}

} // namespace Detail

template <typename T>
void actOnModal(std::function<void(T&)> act, int const timeoutMs) {
    auto& all = Detail::watchers();
    std::erase_if(all, [](std::unique_ptr<Detail::ModalWatcher> const& watcher) { return watcher->finished(); });
    auto tryAct = [act] {
        for (wxWindow* const window : wxTopLevelWindows) {
            T* const dialog = dynamic_cast<T*>(window);
            if (dialog && dialog->IsModal() && dialog->IsShownOnScreen()) {
                act(*dialog);
                return true;
            }
        }
        return false;
    };
    all.push_back(std::make_unique<Detail::ModalWatcher>(tryAct, timeoutMs));
    all.back()->Start(Detail::ModalWatcher::POLL_MS);
}

// While it lives, answers every modal dialog of type T with `answer` before it shows, noting of
// each the pair that `describe` gives (e.g. its title and message). Other dialogs show as usual.
template <typename T>
class AnsweredDialogs : public wxModalDialogHook {
public:
    using Note = std::pair<std::string, std::string>;

    AnsweredDialogs(int const answer, std::function<Note(T&)> describe)
        : mAnswer(answer), mDescribe(std::move(describe)) {
        Register();
    }
    ~AnsweredDialogs() override { Unregister(); }

    std::vector<Note> seen;

protected:
    int Enter(wxDialog* const dialog) override {
        T* const typed = dynamic_cast<T*>(dialog);
        if (!typed) {
            return wxID_NONE;
        }
        seen.push_back(mDescribe(*typed));
        return mAnswer;
    }
    void Exit(wxDialog*) override {}

private:
    int mAnswer;
    std::function<Note(T&)> mDescribe;
};

} // namespace Tessra::Testing
