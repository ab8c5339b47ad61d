#include "tests/support/ProgramRun.h"

#include "tests/support/TemporaryFolder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace Tessra::Testing {

ProgramResult runProgram(std::string const& program, std::vector<std::string> const& arguments,
                         std::string const& workingDirectory, std::vector<std::string> const& environment,
                         std::optional<std::string> const& standardInput) {
    // The child's standard streams go through files in a folder of this run's own.
    TemporaryFolder const streams("tessra-program");
    std::filesystem::path const out = streams.path() / "out";
    std::filesystem::path const err = streams.path() / "err";
    std::filesystem::path const in = streams.path() / "in";
    if (standardInput) {
        std::ofstream(in, std::ios::binary) << *standardInput;
    }

    // Everything the child needs is prepared before fork: only exec-safe calls run after it.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // The changed variables replace the inherited ones of their names; a name alone only removes.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string const inherited(*entry);
        std::string const name = inherited.substr(0, inherited.find('='));
        bool const changed = std::any_of(environment.begin(), environment.end(), [&name](std::string const& change) {
            return change.substr(0, change.find('=')) == name;
        });
        if (!changed) {
            variables.push_back(inherited);
        }
    }
    for (std::string const& change : environment) {
        if (change.find('=') != std::string::npos) {
            variables.push_back(change);
        }
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    int const outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int const errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int const inFd = standardInput ? ::open(in.c_str(), O_RDONLY) : -1;

    ProgramResult result;
    pid_t const child = ::fork();
    if (child == 0) {
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        if (inFd >= 0) {
            ::dup2(inFd, STDIN_FILENO);
        }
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
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    result.standardOutput = readFile(out);
    result.standardError = readFile(err);
    return result;
}

} // namespace Tessra::Testing
