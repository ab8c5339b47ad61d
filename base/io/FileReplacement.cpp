#include "base/io/FileReplacement.h"

#include "base/common/Exception.h"
#include "base/io/FileWriter.h"
#include "base/io/HeldName.h"
#include "base/io/ReplacementSteps.h"
#include "base/io/WritableFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace Tessra::Io {

using Detail::HeldName;
using Detail::HeldReplacement;

namespace {

// The one walk of the target and, for a regular file there, the open of its lock in the folder the
// walk holds. It opens only the file that is there: one removed since the look fails the
// replacement rather than being made anew, empty. A link put under the name since the walk is
// walked again, as every open for writing walks it.
HeldName walkedAndLocked(FilePath const& target, FileWriter& lock) {
    for (int walks = 1;; ++walks) {
        HeldName held = HeldName::walked(target);
        struct stat entry {};
        if (!held.entryStatus(entry) || !S_ISREG(entry.st_mode)) {
            return held;
        }
        Detail::Descriptor opened(Detail::openHeldForWriting(held, O_APPEND));
        if (opened.isOpen()) {
            lock.open(OutputFile(std::move(opened), target), FileWriter::APPEND);
            return held;
        }
        if (errno != ELOOP) {
            throw Exception::fileAccess(target, errno);
        }
        if (walks == Detail::MAX_WALKS) {
            throw Detail::linkKeptTakingTheName(target);
        }
    }
}

} // namespace

FileReplacement::FileReplacement(FilePath const& target, NewFileAccess const access)
    : mReplacement(target, HeldName::walked(target), access, HeldReplacement::Run::WRITE),
      mFile(mReplacement.output()) {}

FileReplacement::FileReplacement(FilePath const& target, HeldReplacement::Run const run)
    : mReplacement(target, HeldName::walked(target), NewFileAccess::BY_UMASK, run) {}

// The stream closes the file first; the temporary file, unless it was put in place, goes after.
FileReplacement::~FileReplacement() = default;

void FileReplacement::commit() {
    // Buffered bytes reach the file before it is synced through the replacement's descriptor.
    mFile.flush();
    mReplacement.commit();
    mFile.close();
}

LockedReplacement::LockedReplacement(FilePath const& target, HeldReplacement::Run const run,
                                     DestinationRule const& rule) {
    // A writer that holds the target's advisory write lock keeps it to itself: the replacement takes
    // the lock first and holds it until the new file is in place (a missing target has no lock to
    // take). The lock is an open for writing, refused as every writer's open is: a file the user may
    // not write fails here, before anything is written.
    HeldName held = walkedAndLocked(target, mTargetLock);
    // The writer's own rule, on the same walk, before a pipe there is opened or a temporary made.
    if (rule) {
        rule(held);
    }
    mReplacement = std::make_unique<HeldReplacement>(target, std::move(held), NewFileAccess::BY_UMASK, run);
}

LockedReplacement::~LockedReplacement() = default;

void LockedReplacement::commit() {
    mReplacement->commit();
}

void replaceFile(FilePath const& target, std::function<void(OutputFile file)> const& write,
                 DestinationRule const& rule) {
    LockedReplacement replacement(target, HeldReplacement::Run::WRITE, rule);
    write(replacement.output());
    replacement.commit();
}

} // namespace Tessra::Io
