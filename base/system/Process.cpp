#include "base/system/Process.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Tessra {
namespace {

constexpr int EXEC_FAILED_STATUS = 127;

pid_t waitInterrupted(pid_t const pid, int& status) {
    pid_t result;
    do {
        result = waitpid(pid, &status, 0);
    } while (result == -1 && errno == EINTR);
    return result;
}

} // namespace

Process::Process(FilePath const& program, Array<String> const& arguments, Flags<ProcessFlags>) {
    // Everything the child needs is prepared before the fork: between fork and exec a child of a
    // threaded process may only make async-signal-safe calls.
    String::CharArray<char> const path = String::toNative(program.nativeStr());
    std::vector<String::CharArray<char>> texts;
    texts.reserve(static_cast<size_t>(arguments.size()) + 1);
    // argv[0] is the program's own file name; a program found on PATH keeps the name it was given.
    FilePath const resolved = program.normalized();
    texts.push_back(String::toNative((resolved.isEmpty() ? program : resolved).fileName()));
    for (String const& argument : arguments) {
        texts.push_back(String::toNative(argument));
    }
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (String::CharArray<char> const& text : texts) {
        argv.push_back(const_cast<char*>(text.cStr()));
    }
    argv.push_back(nullptr);

    pid_t const child = fork();
    if (child == 0) {
        execvp(path.cStr(), argv.data());
        _exit(EXEC_FAILED_STATUS);
    }
    mPid = child > 0 ? child : 0;
}

Process::Process(Process&& other) noexcept : mPid(std::exchange(other.mPid, 0)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        mPid = std::exchange(other.mPid, 0);
    }
    return *this;
}

Process::~Process() {
    if (mPid != 0 && kill(mPid, 0) == 0) {
        int status = 0;
        waitInterrupted(mPid, status);
    }
}

bool Process::running() const {
    return mPid != 0 && kill(mPid, 0) == 0;
}

int Process::terminate() {
    if (!running()) {
        return -1;
    }
    int status = 0;
    if (waitInterrupted(mPid, status) != mPid) {
        return -1;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return -WTERMSIG(status);
    }
    return -1;
}

} // namespace Tessra
