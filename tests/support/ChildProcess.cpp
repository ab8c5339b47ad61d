/*
 * Runs this same executable again with a test filter and a changed environment, and catches its
 * standard error through a pipe. Arguments and environment are built first; after the fork the
 * child replaces itself, while the parent drains the pipe and only then collects the exit status.
 */
#include "tests/support/ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

namespace Tessra::Testing {

ChildResult runTestsInChild(std::string const& filter, std::vector<std::string> const& unsetVariables,
                            std::vector<std::pair<std::string, std::string>> const& setVariables) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return {.standardError = "pipe failed"};
    }
    std::string const filterArgument = "--gtest_filter=" + filter;
    char const* const arguments[] = {"child", filterArgument.c_str(), "--gtest_also_run_disabled_tests", nullptr};
    // Everything the child needs is made before the fork: it only redirects and replaces itself.
    std::vector<std::string> added;
    for (auto const& [name, value] : setVariables) {
        added.push_back(name + "=" + value);
    }
    std::vector<char const*> environment;
    for (char** variable = environ; *variable; ++variable) {
        std::string const entry = *variable;
        bool dropped = false;
        for (std::string const& name : unsetVariables) {
            // The equals sign is part of the match: for FOO four characters are compared, so FOO=1
            // is dropped and FOOBAR=1 stays.
            dropped = dropped || entry.compare(0, name.size() + 1, name + "=") == 0;
        }
        for (auto const& [name, value] : setVariables) {
            dropped = dropped || entry.compare(0, name.size() + 1, name + "=") == 0;
        }
        if (!dropped) {
            environment.push_back(*variable);
        }
    }
    // Pointers are taken only once all strings are added, since growing the vector could move
    // them.
    for (std::string const& entry : added) {
        environment.push_back(entry.c_str());
    }
    environment.push_back(nullptr);
    pid_t const child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execve("/proc/self/exe", const_cast<char* const*>(arguments), const_cast<char* const*>(environment.data()));
        // Reached only when execve fails, which the caller sees as exit code 127.
        _exit(127);
    }
    // While the parent kept this write end open, the read loop would never meet the end of the
    // pipe.
    close(pipeEnds[1]);
    ChildResult result;
    char buffer[4096];
    ssize_t count = 0;
    // Reading precedes waitpid because a child that fills the pipe blocks until someone reads.
    while ((count = read(pipeEnds[0], buffer, sizeof(buffer))) > 0) {
        result.standardError.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeEnds[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child) {
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return result;
}

} // namespace Tessra::Testing
