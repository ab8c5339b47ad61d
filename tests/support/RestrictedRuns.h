#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Tessra::Testing {

// The command a program runs under, written in front of the program's own, for a test that needs
// the system to refuse the program something; or, where no such run can be had here, why not.
struct RunPrefix {
    std::vector<std::string> command;
    std::string unavailable;

    bool available() const { return unavailable.empty(); }
    // The command, then the program and its arguments.
    std::vector<std::string> around(std::string const& program, std::vector<std::string> const& arguments) const;
};

// A run as the test's own user for whom the permissions of files and folders hold as they hold for
// an ordinary user: nothing in front for an ordinary user; for root, whose capabilities override
// them, root without those capabilities (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH and CAP_FOWNER, which
// lets root replace any user's file in a sticky folder, through setpriv). The user stays the test's, so the program reaches the build wherever the tree lies,
// also in a folder that only its owner may enter. Checked once per process: a run that must be
// refused a new folder inside a folder of mode 0555.
RunPrefix const& permissionBoundRun();

// A run in a mount namespace of its own, in which it may mount over the folders it sees: root's
// (unshare -m), or for an ordinary user one inside a user namespace of its own, in which it is root
// (unshare -rm). Checked once per process: a folder bound onto itself and made read-only must
// refuse a new file.
RunPrefix const& ownMountNamespaceRun();

// A run in a mount namespace of its own (ownMountNamespaceRun) with a shared-memory folder of its
// own: an empty /dev/shm, sticky and open to every user as the system's is, so that the named
// semaphores of the run and of the programs it starts meet no other run's. Checked once per process.
RunPrefix const& privateSharedMemoryRun();

// A run as `user`, whose own group is `group` and who is a member of `groups` too, that keeps of
// root's capabilities only the one to read and search every file (CAP_DAC_READ_SEARCH), so that the
// program reaches the build wherever the tree lies, also in a folder that only its owner may enter;
// its umask is the test's. Only root can start one (setpriv). Checked on each call: the run's user is
// `user`.
RunPrefix runAsUser(uid_t user, gid_t group, std::vector<gid_t> const& groups);

// A run as root of a user namespace of its own that maps the test's user alone, as root (unshare -r):
// its capabilities act only for files whose owner and group the namespace maps, and a file of any
// other user shows as the overflow id's. Checked once per process: the run's map holds one id.
RunPrefix const& ownUserNamespaceRun();

} // namespace Tessra::Testing
