#pragma once

#include "base/io/Descriptor.h"
#include "base/io/FilePath.h"

#include <memory>
#include <string>
#include <sys/stat.h>

namespace Tessra::Io {

namespace Detail {
class PathWalk;
} // namespace Detail

// A folder held open (O_PATH), shared by everything a write makes and judges in it, and its path as
// messages name it. What is made, judged, opened and renamed there from then on goes through the
// descriptor, whatever the path comes to name.
struct HeldFolder {
    std::shared_ptr<Detail::Descriptor const> descriptor;
    FilePath shown;

    int get() const noexcept { return descriptor->get(); }

    // Walks the path `folder` as every writer walks it (empty for the current folder) and holds the
    // folder it leads to; throws Exception::fileAccess naming `shown` with the system's reason when
    // it leads to no folder, and the walk's refusals.
    static HeldFolder walked(FilePath const& folder, FilePath const& shown);
};

namespace Detail {

// The last name of a path to be written, in the folder that holds it: where the one walk of the path
// ended (PathWalk.h), or a name in a folder the write holds of its own (an export's folders). Every
// step of a write from then on (the checks of the entry there, the opens, the rename over it) works
// through the held folder and this name, and derives no folder from a path again. Copies share the
// folder; any thread may read one.
class HeldName {
public:
    // Walks `target` as every writer walks it; throws Exception::fileAccess naming `target` with the
    // system's reason where the walk ended before the last name's folder or the path is longer than
    // an open by it allows (ENAMETOOLONG), and the walk's refusals (a planted link, a chain of links
    // too long).
    static HeldName walked(FilePath const& target);
    // Walks `name` from the held folder as `walked` walks a path from the current folder, so that a
    // link there is followed or refused as on any path; the target is named `folder.shown / name`.
    static HeldName walkedIn(HeldFolder const& folder, FilePath const& name);
    // Where `walk` ended; the folder's descriptor is duplicated. The walk must have reached it.
    static HeldName of(PathWalk const& walk);

    // `name` in `folder`; `shown` names the entry in messages.
    HeldName(HeldFolder folder, std::string name, FilePath shown);

    HeldFolder const& folder() const noexcept { return mFolder; }
    char const* name() const noexcept { return mName.c_str(); }
    // The entry's path as messages name it: the path walked, its links followed.
    FilePath const& shown() const noexcept { return mShown; }
    // Whether the name is the system's link to an open file ("/proc/self/fd/1"), which is followed to
    // the file it opens; any other link under the name is an entry of its own, never followed.
    bool followsName() const noexcept { return mFollowsName; }

    // The status of the entry under the name now (a link not followed, unless followsName()); false,
    // with errno, when there is none or it cannot be read.
    bool entryStatus(struct stat& status) const noexcept;
    // The status of the held folder; false, with errno, when it cannot be read.
    bool folderStatus(struct stat& status) const noexcept;

private:
    HeldFolder mFolder;
    std::string mName;
    FilePath mShown;
    bool mFollowsName = false;
};

} // namespace Detail
} // namespace Tessra::Io
