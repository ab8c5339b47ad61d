#include "tests/support/ProgramRun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace Tessra::Testing {

namespace {

std::string readAll(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

ProgramResult runProgram(std::string const& program, std::vector<std::string> const& arguments,
                         std::string const& workingDirectory, std::vector<std::string> const& environment,
                         std::optional<std::string> const& standardInput) {
    std::filesystem::path const base = std::filesystem::temp_directory_path() /
                                       ("tessra-program-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(std::rand()));
    std::filesystem::path const out = base.string() + ".out";
    std::filesystem::path const err = base.string() + ".err";
    std::filesystem::path const in = base.string() + ".in";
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
    std::vector<std::string> variables(environment);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        variables.emplace_back(*entry);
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
    result.standardOutput = readAll(out);
    result.standardError = readAll(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    if (standardInput) {
        std::filesystem::remove(in);
    }
    return result;
}

} // namespace Tessra::Testing
