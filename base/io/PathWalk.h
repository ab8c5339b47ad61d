#pragma once

#include "base/common/Object.h"
#include "base/io/Descriptor.h"
#include "base/io/FilePath.h"

#include <sys/stat.h>

#include <deque>
#include <string>

namespace Tessra::Io::Detail {

// A path walked as the system walks it for this user, one entry at a time, each entry opened from
// the folder before it without following it (O_PATH, O_NOFOLLOW), so that every judgement is of
// the entry that was opened: every symbolic link on the way, within the path or within a link's
// own text, is followed to what it names, but a link another user may have planted
// (refusePlantedEntry, PlantedEntries.h) throws Exception naming it, and a chain of more links than
// the system passes throws Exception::fileAccess naming the path (ELOOP).
//
// A path inside a private folder of this process (OwnedFolderPaths.h) is walked from that folder's
// descriptor on, never by the folder's name, which another user may have taken since.
//
// The walk ends on the folder that holds the last name, held open, and that name: the file is
// opened there (openat, O_NOFOLLOW), so nothing put in the path since, a link or a folder swapped
// for one, is followed. The system's own links to what a process holds open, in a folder of the
// proc file system ("/proc/self/fd/1" of a pipe names "pipe:[1234]", "/proc/<pid>/root" of a
// process in another root names "/"), lead to a file or folder other than their text names: such a
// link is the file itself, which the open follows, or the folder walked through it.
//
// A missing entry ends the walk, the rest as given: the missing end of a chain is the file to
// create, and a missing folder on the way, one out of reach, or a file with more to walk below it
// is the walk's error, which an open of the path meets too. So is a path that ends on a mark of a
// folder, '/' or '.' after its last name ("out.png/", "out.png/."), as the system answers an open
// that may make the file: EISDIR once the last name is reached, ENOTDIR or ENOENT where the name
// before a final "." is a file or missing. An entry whose status cannot be read, or the status of
// the folder of a link to be judged, throws Exception::fileAccess naming it: it is never passed
// unjudged. The constructing thread owns the walk.
class PathWalk : public Noncopyable {
public:
    explicit PathWalk(FilePath const& path);
    // The walk of `path` from the opened folder `from`, which messages name `shownFrom` (empty for
    // the current folder), as a walk from the current folder goes from there: so a name in a folder
    // a write holds is found as its path would be. An absolute path is walked from the root.
    PathWalk(int from, FilePath const& shownFrom, FilePath const& path);

    // The path itself when it passes no link; else the file it leads to.
    FilePath const& followed() const noexcept { return mFollowed; }

    // errno of what ended the walk before the last name's folder (ENOENT, ENOTDIR, EACCES), or of a
    // path that ends on a mark of a folder (EISDIR); 0 when it reached the last name's folder, and
    // folder() and name() are where the file is.
    int error() const noexcept { return mError; }

    // The folder holding the last name, open for use as a folder of *at calls only (O_PATH).
    int folder() const noexcept { return mFolder.get(); }
    // The last name; "." where the path ends on a folder.
    char const* name() const noexcept { return mName.c_str(); }
    // The folder's path, as a message names it.
    FilePath folderPath() const;

    // Whether the last name is the system's link to an open file, which is opened by following it.
    bool endsOnOpenFileLink() const noexcept { return mOpenFileLink; }
    // Whether the walk followed a link on its way.
    bool passedLink() const noexcept { return mHops > 0; }

private:
    using Components = std::deque<std::string>;

    // Holds the folder a walk of `text` begins at, the private folder that holds it or else the root
    // or the current folder, and returns what is left to walk from there.
    std::string startAtRootOrHere(std::string const& text);
    // The walk of `text` from the folder held, whose path is mReached.
    void walk(std::string const& text);
    // The steps of the walk; each is false where the walk has ended.
    bool walkUp(Components const& pending);
    bool walkInto(std::string const& name, Components& pending, int& hops, FilePath const& path);
    bool walkLink(std::string const& name, int link, struct stat const& status, Components& pending, int& hops,
                  FilePath const& path);
    // Ends the walk at `name` in the folder held; what is still to walk stays as given.
    void endAt(std::string const& name, Components const& pending);

    FilePath mFollowed;
    // The path walked so far, which holds no link.
    std::string mReached;
    bool mNamed = false;
    int mError = 0;
    Descriptor mFolder;
    std::string mFolderText;
    std::string mName = ".";
    bool mOpenFileLink = false;
    // How many links the walk followed.
    int mHops = 0;
    // Whether the path, or the text of a link that ends it, ends on '/' or "." after its last name.
    bool mEndsOnFolderMark = false;
};

} // namespace Tessra::Io::Detail
