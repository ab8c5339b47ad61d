#include "base/io/ReplacementSteps.h"

#include "base/common/Exception.h"
#include "base/io/NamespaceIds.h"
#include "base/io/PlantedEntries.h"
#include "base/io/StopsForTests.h"
#include "base/io/WritableFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace Tessra::Io::Detail {

namespace {

// Read, write and execute for each class: the bits a new file keeps of the file it replaces;
// setuid, setgid and sticky never pass to new content.
constexpr mode_t KEPT_BITS = 0777;

// Whether this process may replace the file in a sticky folder whoever owns it, as the
// administrator may (CAP_FOWNER): in a user namespace the capability holds only for a file whose
// owner and group the namespace maps.
bool mayReplaceAnyOwnersFile(struct stat const& file) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct capabilities[_LINUX_CAPABILITY_U32S_3]{};
    constexpr unsigned BITS_PER_WORD = 32;
    return ::syscall(SYS_capget, &header, capabilities) == 0 &&
           (capabilities[CAP_FOWNER / BITS_PER_WORD].effective & (1u << (CAP_FOWNER % BITS_PER_WORD))) != 0 &&
           isOwnerMapped(file.st_uid, file.st_gid);
}

// The system refuses a rename over a file of a sticky folder unless this user owns the file or
// the folder, or may replace any owner's file.
void refuseStickyOwnersFile(FilePath const& target, HeldName const& destination, struct stat const& file,
                            struct stat const& folder) {
    if (file.st_uid == ::geteuid() || (folder.st_mode & S_ISVTX) == 0 || folder.st_uid == ::geteuid() ||
        mayReplaceAnyOwnersFile(file)) {
        return;
    }
    throw Exception(Exception::fileAccess(target, EPERM).getMessage() + String(": it belongs to ") +
                    String::fromUtf8(ownerText(file.st_uid).c_str()) + String(" and lies in '") +
                    destination.folder().shown.genericStr() +
                    String("', a sticky folder, where only the file's owner or the folder's owner may replace it"));
}

// The entry under the held name, a link not followed; false where there is none.
bool entryOf(FilePath const& target, HeldName const& destination, struct stat& entry) {
    if (destination.entryStatus(entry)) {
        return true;
    }
    if (errno != ENOENT) {
        throw Exception::fileAccess(target, errno);
    }
    return false;
}

} // namespace

bool isWrittenDirectly(HeldName const& destination) {
    struct stat status {};
    return destination.entryStatus(status) && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode) &&
           !S_ISLNK(status.st_mode);
}

bool isStream(HeldName const& destination) {
    struct stat status {};
    return destination.entryStatus(status) && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

void refuseUnplaceable(FilePath const& target, HeldName const& destination) {
    struct stat folder {};
    if (!destination.folderStatus(folder)) {
        throw Exception::fileAccess(target, errno);
    }
    struct stat entry {};
    bool const exists = entryOf(target, destination, entry);
    if (exists && S_ISDIR(entry.st_mode)) {
        throw Exception::fileAccess(target, EISDIR);
    }
    if (std::strlen(destination.name()) > NAME_MAX) {
        throw Exception::fileAccess(target, ENAMETOOLONG);
    }
    if (!exists) {
        return;
    }
    // A file another user may have planted is refused as every open for writing refuses it, also by
    // the forms that take no lock on the target; the administrator too.
    refusePlantedEntry(destination.shown(), entry, destination.folder().shown, folder);
    refuseStickyOwnersFile(target, destination, entry, folder);
}

HeldReplacement::HeldReplacement(FilePath const& target, HeldName destination, NewFileAccess const access,
                                 Run const run)
    : mTarget(target), mDestination(std::move(destination)) {
    if (!isWrittenDirectly(mDestination)) {
        // What would fail the rename after the content is written fails before it is.
        refuseUnplaceable(mTarget, mDestination);
        mTemporary = std::make_unique<TemporaryFile>(mTarget, mDestination, access);
        return;
    }
    if (run == Run::DRY) {
        // Judged without an open, which would end the data of a pipe's waiting reader.
        struct stat folder {};
        struct stat entry {};
        if (!mDestination.folderStatus(folder) || !entryOf(mTarget, mDestination, entry)) {
            throw Exception::fileAccess(mTarget, errno);
        }
        refusePlantedEntry(mDestination.shown(), entry, mDestination.folder().shown, folder);
        return;
    }
    // The one open for writing, in the held folder: it waits for no reader, and refuses a pipe
    // another user may have planted, naming it.
    mDirect.reset(openHeldForWriting(mDestination, 0));
    if (!mDirect.isOpen()) {
        throw Exception::fileAccess(mTarget, errno);
    }
}

OutputFile HeldReplacement::output() const {
    if (mTemporary) {
        return mTemporary->output();
    }
    Descriptor own(::fcntl(mDirect.get(), F_DUPFD_CLOEXEC, 0));
    if (!own.isOpen()) {
        throw Exception::fileAccess(mTarget, errno);
    }
    return OutputFile(std::move(own), mTarget);
}

void HeldReplacement::prepare() const {
    if (!mTemporary) {
        return;
    }
    stopIfAsked(WriteStep::WRITTEN, mTarget);
    // Step 1: the mode, before the sync puts it on the disk with the bytes. A file whose status cannot
    // be read might grant fewer bits than a new file gets: the save is refused, and the file stays.
    struct stat replaced {};
    if (entryOf(mTarget, mDestination, replaced) && S_ISREG(replaced.st_mode)) {
        // Another user's bits were chosen for that user's file: the new file, this user's, keeps the
        // mode a new file gets, narrowed to the bits the replaced file grants, so that a save never
        // opens a name's content to more users than before (on a share that shows every file as one
        // owner, the user's own private file shows as another's).
        mode_t const kept = replaced.st_uid == ::geteuid() ? replaced.st_mode & KEPT_BITS
                                                           : mTemporary->mode() & replaced.st_mode & KEPT_BITS;
        mTemporary->setMode(kept);
    }
    // Step 2: the bytes and the mode on the disk before the rename.
    mTemporary->sync();
    stopIfAsked(WriteStep::SYNCED, mTarget);
}

void HeldReplacement::commit() {
    if (!mTemporary) {
        releaseDirect();
        return;
    }
    prepare();
    mTemporary->place();
}

} // namespace Tessra::Io::Detail
