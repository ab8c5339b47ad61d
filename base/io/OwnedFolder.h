#pragma once

#include "base/common/Object.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"

namespace Tessra::Io {

// A private folder (mode 0700) that this process owns while the object lives: made in a parent
// folder under the name "<prefix>-<process>-<six random characters>" and held with a shared
// advisory lock (flock; shared, as the folders of temporary files are held, TemporaryFile.h, so
// that this process may write temporary files in it), then removed with everything in it. A process
// that is killed leaves its folder behind; removeAbandoned finds it by its name and removes it once
// its owner has ended.
class OwnedFolder : public Noncopyable {
public:
    // Throws Exception::fileAccess with the system's reason when the folder cannot be made.
    OwnedFolder(FilePath const& parent, String const& prefix);
    // Removes the folder unless remove() did; reports nothing.
    ~OwnedFolder();

    FilePath const& path() const noexcept { return mPath; }

    // Removes the folder with everything in it and lets it go.
    void remove();

    // Removes the folders of `prefix` in `parent` that ended processes left: folders (not links)
    // of this user whose process, named in the folder's name, no longer runs and that no process
    // holds. A folder whose process number is in use again stays. Reports nothing.
    static void removeAbandoned(FilePath const& parent, String const& prefix);

private:
    FilePath mPath;
    // The descriptor that holds the folder's lock; -1 once it is removed.
    int mLock = -1;
};

} // namespace Tessra::Io
