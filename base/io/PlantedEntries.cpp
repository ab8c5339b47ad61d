#include "base/io/PlantedEntries.h"

#include "base/common/Exception.h"
#include "base/io/NamespaceIds.h"

#include <string>
#include <unistd.h>

namespace Tessra::Io::Detail {

namespace {

// The write bits of a sticky folder under which the system protects each kind of entry.
constexpr mode_t EVERY_USER = S_IWOTH;
constexpr mode_t EVERY_USER_OR_GROUP = S_IWOTH | S_IWGRP;

struct Kind {
    char const* noun;
    char const* refusal;
    mode_t protectedUnder;
};

// The kind of an entry the rules cover; null for the others (folders, devices, sockets).
Kind const* kindOf(mode_t const mode) {
    static Kind const link{"link", "is not followed", EVERY_USER};
    static Kind const file{"file", "is not written", EVERY_USER_OR_GROUP};
    static Kind const pipe{"pipe", "is not written", EVERY_USER};
    if (S_ISLNK(mode)) {
        return &link;
    }
    if (S_ISREG(mode)) {
        return &file;
    }
    return S_ISFIFO(mode) ? &pipe : nullptr;
}

// Whether the entry's owner is this user or the folder's: an owner the user namespace does not
// map is neither, though the system shows every such owner as one id.
bool isOwnedHere(struct stat const& entry, struct stat const& folder) {
    return (entry.st_uid == ::geteuid() || entry.st_uid == folder.st_uid) && isUserMapped(entry.st_uid);
}

} // namespace

void refusePlantedEntry(FilePath const& shownEntry, struct stat const& entry, FilePath const& shownFolder,
                        struct stat const& folder) {
    // Step 1: only the kinds of entries the rules cover, in a sticky folder those may write.
    Kind const* const kind = kindOf(entry.st_mode);
    if (kind == nullptr || (folder.st_mode & S_ISVTX) == 0) {
        return;
    }
    mode_t const writers = folder.st_mode & kind->protectedUnder;
    // Step 2: the owner, judged last: it reads the user namespace's map where it may be nobody's.
    if (writers == 0 || isOwnedHere(entry, folder)) {
        return;
    }
    char const* const whoWrites = (writers & S_IWOTH) != 0 ? "every user" : "its group";
    throw Exception(String("The ") + String(kind->noun) + String(" '") + shownEntry.genericStr() + String("' ") +
                    String(kind->refusal) + String(": it lies in '") + shownFolder.genericStr() +
                    String("', a sticky folder that ") + String(whoWrites) + String(" may write, and belongs to ") +
                    String::fromUtf8(ownerText(entry.st_uid).c_str()) +
                    String(", neither this user nor the folder's owner, so another user may have planted it; remove it "
                           "or choose another name"));
}

} // namespace Tessra::Io::Detail
