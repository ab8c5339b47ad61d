/*
 * Finds out by trial which command prefixes really give a restricted run on this machine. A probe
 * fills a RunPrefix, runs a small shell or mkdir check under it through runWords, and reads the
 * exit code. When the check fails, the probe stores the reason and empties the command, so callers
 * ask available() before they use around(). The fixed runs keep their result in function-local
 * statics, probed on first use, while runAsUser probes on each call. The shared-memory run extends
 * the mount-namespace run and takes over its reason when that one cannot be had.
 */
#include "tests/support/RestrictedRuns.h"

#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Tessra::Testing {

namespace {

// Runs the words, the program first, with its messages in the one language the checks read.
ProgramResult runWords(std::vector<std::string> const& words) {
    // The list must hold at least the program, since front() of an empty vector is undefined;
    // around() always adds one.
    return runProgram(words.front(), std::vector<std::string>(words.begin() + 1, words.end()), "", {"LC_ALL=C"});
}

// The run under the command, as the reason of an unavailable run names it.
std::string runUnder(std::vector<std::string> const& command) {
    if (command.empty()) {
        return "a run as the test's own user";
    }
    std::string text;
    for (std::string const& word : command) {
        text += (text.empty() ? "" : " ") + word;
    }
    return "a run under '" + text + "'";
}

// How the probe's run ended.
std::string ending(ProgramResult const& result) {
    return "exit " + std::to_string(result.exitCode) + ": " + result.standardError;
}

// Only a mkdir refused with "Permission denied" proves the run. Success means the permissions do
// not bind it, and any other failure, such as a missing setpriv, says nothing about them.
RunPrefix probePermissionBoundRun(std::vector<std::string> const& command) {
    TemporaryFolder const folder("tessra-permission-probe");
    std::filesystem::path const locked = folder.path() / "locked";
    // The mode is set by a separate chmod because the umask does not alter what chmod sets.
    std::filesystem::create_directory(locked);
    ::chmod(locked.c_str(), 0555);
    RunPrefix run{command, ""};
    ProgramResult const result = runWords(run.around("/bin/mkdir", {(locked / "probe").string()}));
    // The folder becomes the user's to empty again.
    ::chmod(locked.c_str(), 0700);
    if (result.exitCode == 0) {
        run.unavailable = runUnder(command) + " may write into a folder of mode 0555";
    } else if (result.standardError.find("Permission denied") == std::string::npos) {
        run.unavailable = runUnder(command) + " failed (" + ending(result) + ")";
    }
    if (!run.available()) {
        run.command.clear();
    }
    return run;
}

RunPrefix probeOwnMountNamespaceRun(std::vector<std::string> const& command) {
    TemporaryFolder const folder("tessra-mount-probe");
    RunPrefix run{command, ""};
    // In the script $1 is the folder, and the negated touch makes exit 0 mean that the write was
    // refused. A mount that fails ends the chain with a nonzero exit too.
    ProgramResult const result =
        runWords(run.around("/bin/sh", {"-c",
                                        "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && "
                                        "! touch \"$1/probe\" 2>/dev/null",
                                        "sh", folder.path().string()}));
    if (result.exitCode != 0) {
        run.unavailable = runUnder(command) + " may not mount in a namespace of its own (" + ending(result) + ")";
        run.command.clear();
    }
    return run;
}

RunPrefix probePrivateSharedMemoryRun() {
    RunPrefix const& own = ownMountNamespaceRun();
    if (!own.available()) {
        return {{}, own.unavailable};
    }
    RunPrefix run = own;
    // What around() appends becomes "$@" of this shell, with the last "sh" as its $0:
    // around("/bin/ls", {"-l"}) ends in exec /bin/ls -l. If the mount fails, && keeps the program
    // from running on the system's folder.
    run.command.insert(run.command.end(),
                       {"/bin/sh", "-c", "mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec \"$@\"", "sh"});
    ProgramResult const result = runWords(run.around("/bin/sh", {"-c", "test -z \"$(ls -A /dev/shm)\""}));
    if (result.exitCode != 0) {
        run.unavailable =
            runUnder(own.command) + " may not mount a shared-memory folder of its own (" + ending(result) + ")";
        run.command.clear();
    }
    return run;
}

RunPrefix probeOwnUserNamespaceRun(std::vector<std::string> const& command) {
    RunPrefix run{command, ""};
    // "0 <the test's user> 1": the namespace's root is the test's user, and no other id is mapped.
    ProgramResult const result =
        runWords(run.around("/bin/sh", {"-c", "test \"$(id -u)\" = 0 && set -- $(cat /proc/self/uid_map) && "
                                              "test \"$3\" = 1 && test \"$2\" = \"$0\"",
                                        std::to_string(::geteuid())}));
    if (result.exitCode != 0) {
        run.unavailable = runUnder(command) + " is no user namespace that maps the test's user alone (" +
                          ending(result) + ")";
        run.command.clear();
    }
    return run;
}

} // namespace

std::vector<std::string> RunPrefix::around(std::string const& program,
                                           std::vector<std::string> const& arguments) const {
    // With an empty command the program runs with no restriction, which is also what an
    // unavailable prefix would give.
    std::vector<std::string> words = command;
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

RunPrefix const& permissionBoundRun() {
    // Both sets must lose the capabilities, because a program executed by root regains whatever
    // its inheritable or bounding set still holds.
    static RunPrefix const run = probePermissionBoundRun(
        ::geteuid() == 0
            ? std::vector<std::string>{"/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search,-fowner",
                                       "--bounding-set=-dac_override,-dac_read_search,-fowner", "--"}
            : std::vector<std::string>{});
    return run;
}

RunPrefix const& ownMountNamespaceRun() {
    static RunPrefix const run =
        probeOwnMountNamespaceRun(::geteuid() == 0 ? std::vector<std::string>{"/usr/bin/unshare", "-m"}
                                                   : std::vector<std::string>{"/usr/bin/unshare", "-rm"});
    return run;
}

RunPrefix const& ownUserNamespaceRun() {
    static RunPrefix const run = probeOwnUserNamespaceRun({"/usr/bin/unshare", "-r"});
    return run;
}

RunPrefix runAsUser(uid_t const user, gid_t const group, std::vector<gid_t> const& groups) {
    if (::geteuid() != 0) {
        return {{}, "only the administrator can run a program as another user"};
    }
    std::string members;
    for (gid_t const member : groups) {
        members += (members.empty() ? "" : ",") + std::to_string(member);
    }
    // A capability must be inheritable before it can be ambient, and the ambient set is what
    // carries it through exec for a user other than root. Groups 4 and 24 become "--groups=4,24".
    RunPrefix run{{"/usr/bin/setpriv", "--reuid=" + std::to_string(user), "--regid=" + std::to_string(group),
                   groups.empty() ? "--clear-groups" : "--groups=" + members, "--inh-caps=+dac_read_search",
                   "--ambient-caps=+dac_read_search", "--"},
                  ""};
    ProgramResult const result =
        runWords(run.around("/bin/sh", {"-c", "test \"$(id -u)\" = \"$0\"", std::to_string(user)}));
    if (result.exitCode != 0) {
        // The reason quotes run.command, so it is built before the command is cleared.
        run.unavailable =
            runUnder(run.command) + " is no run as user " + std::to_string(user) + " (" + ending(result) + ")";
        run.command.clear();
    }
    return run;
}

RunPrefix const& privateSharedMemoryRun() {
    static RunPrefix const run = probePrivateSharedMemoryRun();
    return run;
}

} // namespace Tessra::Testing
