#pragma once

#include "base/common/Object.h"
#include "base/io/Descriptor.h"
#include "base/io/FilePath.h"
#include "base/io/HeldName.h"
#include "base/io/StopCleanup.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Tessra::Io::Detail {

// The folders that a set of files makes for itself (StagedFiles.h): each made through the
// descriptor of its parent, opened at once and registered, so that a stop signal removes it once the
// set's temporary files are gone (StopCleanup.h). Those that the set did not keep are removed when the
// object ends, the innermost first, as far as they are empty and their names still name the folders
// made. A folder is the set's own only when it shows the owner that this user's new entries get
// there: one that another user put in its place between its making and its opening is neither
// used nor removed, but refused by name and left as that user left it. Every descriptor kept is
// owned (Descriptor.h), so whatever ends the object, an allocation failure too, closes them and
// removes the folders it has not kept. Used by one thread at a time.
class MadeFolders : public Noncopyable {
public:
    MadeFolders() = default;
    ~MadeFolders();

    // Makes every missing folder along `path`, walked once as every writer walks a path (PathWalk.h:
    // links followed, a link another user may have planted refused by name; a link to a missing
    // folder is not made through, as the system makes none there), each made 0777 less the umask, as
    // the user's tools make a folder; then every missing folder along `own` inside it (makeOwn).
    // `made` holds the last folder. False when one cannot be had, errno then telling why (ENOTDIR for a
    // name that something other than a folder takes, EEXIST for a link to a missing folder); throws
    // Exception naming a folder that is refused.
    bool make(FilePath const& path, FilePath const& own, HeldFolder& made);

    // The same from the held folder `in`: the folders along `shared` (an export's "geometry/"), which
    // other users' sets may share, walked and made as a path's and each taken only where it is this
    // user's own or shared with a group of this user's (SharedFolders.h); then those along `own`.
    bool make(HeldFolder const& in, FilePath const& shared, FilePath const& own, HeldFolder& made);

    // The set is complete: its folders stay, and stop signals no longer remove them.
    void keep();

private:
    // How the folders along a path are judged.
    enum class Kind {
        // A path as the caller named it.
        PATH,
        // Folders shared between the sets of several users.
        SHARED,
        // Folders the set makes for itself, writable by their owner alone (0755 less the umask), a
        // link followed only when it is this user's, each judged as its own (FolderOwnership.h) by
        // the descriptor it is then written through, whether this set made it or found it.
        OWN,
    };

    // One folder made: the descriptors of the folder that holds it and of the folder made, its name
    // there, and its registration while the set may still remove it. Ending while registered, it
    // removes the folder as far as it is empty and its name still names it.
    struct Made : Noncopyable {
        Made(Descriptor heldParent, std::string madeName);
        ~Made();

        Descriptor parent;
        Descriptor own;
        std::string name;
        std::unique_ptr<StopRegistration> registration;
    };

    // Walks the folders of `path` from `current` one at a time as `kind` says; `current` holds the
    // last. False with errno where one cannot be had.
    bool walkAlong(HeldFolder& current, FilePath const& path, Kind kind);
    // The next folder of a path or a shared folder `name` in `current`, walked and made when
    // missing; none, with errno, where none can be had.
    Descriptor walkedFolder(HeldFolder const& current, std::string const& name, Kind kind, FilePath const& shown);
    // The next folder of the set's own `name` in `current`, made when missing.
    Descriptor ownFolder(int current, std::string const& name, FilePath const& shown);
    // Makes `name` in the opened folder `parent` with `mode`, and returns a descriptor (O_PATH) of the
    // folder made, opened at once; none, with errno, when none was made here (EEXIST when another
    // process has just made one). Throws Exception naming `shown` when another user has put something
    // in the place of the folder made before it was opened.
    Descriptor makeOne(int parent, std::string const& name, mode_t mode, FilePath const& shown);

    std::vector<std::unique_ptr<Made>> mMade;
};

} // namespace Tessra::Io::Detail
