#pragma once

#include "base/common/Optional.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"
#include "base/system/SystemText.h"

#include <cstdint>
#include <cstdio>

namespace Tessra::Unix {

// A file's identity: its device and inode together, so files on different file systems never
// share one. The write-lock registry is keyed by it and Io::fileId reports its 64-bit form.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(FileIdentity const& other) const noexcept {
        return device == other.device && inode == other.inode;
    }
    // The 64-bit form: distinct inodes of one device always differ.
    std::uint64_t id() const noexcept { return inode + device * 0x9E3779B97F4A7C15ull; }
};

// The identity of the file behind an open descriptor or a path; nothing when the status cannot be
// read. A path is followed as every writer follows it (Io::followedPath): a link the writers refuse
// to follow leads to nothing.
Optional<FileIdentity> identityOf(int descriptor);
Optional<FileIdentity> identityOf(FilePath const& path);
// The same for a path whose file must be there, whose failure says why: the walk's refusal of a
// link, which names it, or Exception::fileAccess naming `path` and the system's reason.
FileIdentity existingIdentityOf(FilePath const& path);

// Advisory whole-file write locks, held per open file description (so a second writer is refused
// in this process as well as in others, and closing some other handle of the file never drops the
// lock), and recorded in a process-wide registry keyed by file identity.
//
// Takes the lock through `file` without waiting; false for a null file, an unreadable status, a
// file this process has already locked, or when the system refuses the lock. A file other than a
// regular one (a device, a FIFO) is shared by all its writers: true, and nothing is locked.
bool setWriteLock(std::FILE* file);
// True when this process has recorded a lock on the file behind `file`, through any handle.
bool isLocked(std::FILE* file);
// True when the recorded lock on the file was taken through this very handle.
bool isOwnerOfLock(std::FILE* file);
// Releases the lock that `file` holds; true also when `file` holds none. False for a null file,
// an unreadable status, or when the system refuses the release.
bool unlock(std::FILE* file);
// Closes `file`; a lock still held through it is forgotten (the system drops it with the handle).
// -1 for a null file, otherwise the C library's fclose result.
int fclose(std::FILE* file);

// The system's text for an errno value ("No space left on device"), safe on any thread.
String systemErrorText(int error);

// The value of an environment variable (UTF-8 system text), or nothing when it is not set; a
// variable set to the empty text gives an empty String.
Optional<String> getEnvironmentVariable(String const& name);
// The user's home directory: HOME when it is set and not empty, else the real user's entry in the
// password database, else nothing.
Optional<FilePath> getHomePath();
// Text values of the system by their BSD sysctl names: "kern.hostname" (the computer name) and
// "machdep.cpu.brand_string" (the processor's brand text), both with value 0. Nothing for another
// name or value, or on failure.
Optional<String> getSystemInformationString(char const* name, int value);

} // namespace Tessra::Unix

namespace Tessra::Platform {

// Entry points for the library's start-up and shutdown; nothing to do on this platform.
void startup();
void shutdown();

} // namespace Tessra::Platform
