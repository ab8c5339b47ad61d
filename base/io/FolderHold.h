#pragma once

#include "base/common/Object.h"
#include "base/io/FilePath.h"

#include <memory>

namespace Tessra::Io::Detail {

// A folder in which this process makes private folders (OwnedFolder.h; the staging folders of
// temporary files among them, StagingFolder.h): opened once per process however many holds it has,
// and marked as written by this process while any hold of it lives (Leftovers.h). The first hold of
// a folder in the process removes what ended runs left there. Entries are made, renamed and removed
// through the descriptor, so that the folder stays the one that was opened whatever its path comes
// to name. Any thread may hold and let go.
class FolderHold : public Noncopyable {
public:
    // Holds the folder that the descriptor `folder` names (opened O_PATH is enough): the hold opens
    // it anew from that descriptor, never by a path. A folder that cannot be listed (write and
    // search permission only) is held unmarked: nobody can list it to remove what it holds. Throws
    // Exception::fileAccess naming `shown` with the system's reason when it cannot be opened.
    FolderHold(int folder, FilePath const& shown);
    ~FolderHold();

    int descriptor() const noexcept;

    class Held;

private:
    std::shared_ptr<Held> mHeld;
};

} // namespace Tessra::Io::Detail
