/*
 * Runs a test's child program through fork and execve, with its output going to files, so a
 * program that prints much never blocks on an unread pipe. The constructor starts the child,
 * signals may reach it while its end is uncollected, and wait or the destructor collects that end.
 * waitForStop may collect it first; it then leaves the status in mEndStatus for wait, since the
 * system hands it out only once.
 */
#include "tests/support/ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

namespace Tessra::Testing {

namespace {

// The inherited environment with the changes of runProgram's `environment` applied.
std::vector<std::string> changedEnvironment(std::vector<std::string> const& changes) {
    // The changed variables replace the inherited ones of their names; a name alone only removes.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string const inherited(*entry);
        // Whole names are compared, so a change of "PATH" leaves "PATHS" alone. With A=0, B=2 and
        // C=3 inherited, the changes "A=1" and "B" give C=3, A=1.
        std::string const name = inherited.substr(0, inherited.find('='));
        bool const changed = std::any_of(changes.begin(), changes.end(), [&name](std::string const& change) {
            return change.substr(0, change.find('=')) == name;
        });
        if (!changed) {
            variables.push_back(inherited);
        }
    }
    for (std::string const& change : changes) {
        if (change.find('=') != std::string::npos) {
            variables.push_back(change);
        }
    }
    return variables;
}

// The pointers borrow the strings' own storage: `words` must outlive them and stay unmodified. The
// closing null is how execve finds the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

StartedProgram::StartedProgram(std::string const& program, std::vector<std::string> const& arguments,
                               std::string const& workingDirectory, std::vector<std::string> const& environment,
                               std::optional<std::string> const& standardInput) {
    std::filesystem::path const in = mStreams.path() / "in";
    // An empty string still makes a file, so the child meets the end of input at once.
    if (standardInput) {
        std::ofstream(in, std::ios::binary) << *standardInput;
    }
    // Everything the child needs is prepared before fork: only exec-safe calls run after it.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> const argv = pointersTo(words);
    std::vector<std::string> variables = changedEnvironment(environment);
    std::vector<char*> const envp = pointersTo(variables);
    // Close-on-exec drops these descriptors at execve, while the copies dup2 makes lack the flag
    // and stay open.
    int const outFd = ::open((mStreams.path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int const errFd = ::open((mStreams.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int const inFd = standardInput ? ::open(in.c_str(), O_RDONLY | O_CLOEXEC) : -1;

    // When fork fails, mPid stays -1: signals do nothing and wait reports exit code -1.
    mPid = ::fork();
    if (mPid == 0) {
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        if (inFd >= 0) {
            ::dup2(inFd, STDIN_FILENO);
        }
        for (int const stop : {SIGINT, SIGTERM, SIGHUP}) {
            ::signal(stop, SIG_DFL);
        }
        // The signal mask survives execve, so a signal blocked in the test would otherwise stay
        // blocked in the program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // A relative `program` is resolved after this change of folder. A failure here shows as
        // exit code 126, a failed execve as 127.
        if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) {
            ::_exit(126);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outFd);
    ::close(errFd);
    if (inFd >= 0) {
        ::close(inFd);
    }
}

StartedProgram::~StartedProgram() {
    if (notWaitedFor()) {
        ::kill(mPid, SIGKILL);
        int status = 0;
        ::waitpid(mPid, &status, 0);
    }
}

void StartedProgram::signal(int const number) const {
    if (notWaitedFor()) {
        ::kill(mPid, number);
    }
}

void StartedProgram::signalEveryThread(int const number) const {
    if (!notWaitedFor()) {
        return;
    }
    // A stopped program makes no thread meanwhile.
    for (auto const& task : std::filesystem::directory_iterator("/proc/" + std::to_string(mPid) + "/task")) {
        ::syscall(SYS_tgkill, mPid, std::stoi(task.path().filename().string()), number);
    }
}

bool StartedProgram::waitForStop() {
    int status = 0;
    // WUNTRACED makes waitpid return for a stop too, which leaves the child uncollected.
    if (!notWaitedFor() || ::waitpid(mPid, &status, WUNTRACED) != mPid) {
        return false;
    }
    if (WIFSTOPPED(status)) {
        return true;
    }
    mEndStatus = status;
    return false;
}

void StartedProgram::resume() const {
    signal(SIGCONT);
}

ProgramResult StartedProgram::wait() {
    ProgramResult result;
    int status = mEndStatus.value_or(0);
    // An exit with 3 gives exitCode 3 and signal 0; an end by SIGKILL gives -1 and 9. A repeated
    // call gives -1 and 0, with the output read again.
    if (!mWaited && mPid > 0 && (mEndStatus || ::waitpid(mPid, &status, 0) == mPid)) {
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    mWaited = true;
    result.standardOutput = readFile(mStreams.path() / "out");
    result.standardError = readFile(mStreams.path() / "err");
    return result;
}

ProgramResult runProgram(std::string const& program, std::vector<std::string> const& arguments,
                         std::string const& workingDirectory, std::vector<std::string> const& environment,
                         std::optional<std::string> const& standardInput) {
    // The temporary lives until the full expression ends, so its stream files outlast the reading.
    return StartedProgram(program, arguments, workingDirectory, environment, standardInput).wait();
}

} // namespace Tessra::Testing
