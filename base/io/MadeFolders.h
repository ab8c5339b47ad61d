#pragma once

#include "base/common/Object.h"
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
// made. Used by one thread at a time.
class MadeFolders : public Noncopyable {
public:
    MadeFolders() = default;
    ~MadeFolders();

    // Makes every missing folder along `path` (mode 0777 less the umask, as the user's tools make a
    // folder, so that a folder shared between sets, as an export's "geometry/", is as the umask
    // shares it), following links as a path does, then every missing folder along `own` inside it:
    // folders the set makes for itself, writable by their owner alone (0755 less the umask), each
    // judged as its own (FolderOwnership.h) by the descriptor it is then written through, whether this
    // set made it or found it. `made` holds the last folder. False when one cannot be made, errno then
    // telling why (ENOTDIR for a name that something other than a folder takes); throws
    // Exception::fileAccess naming a folder of `own` that is not this user's own.
    bool make(FilePath const& path, FilePath const& own, HeldFolder& made);

    // The set is complete: its folders stay, and stop signals no longer remove them.
    void keep();

private:
    struct Made {
        // The descriptors of the folder that holds it and of the folder made, and its name there.
        int parent;
        int own;
        std::string name;
        std::unique_ptr<StopRegistration> registration;
    };

    // Makes `name` in the opened folder `parent` with `mode`, and returns the descriptor (O_PATH) of
    // the folder made, opened at once; -1 with errno when none was made here (EEXIST when another
    // process has just made one).
    int makeOne(int parent, std::string const& name, mode_t mode);
    // The next folder of the path in `current`, made when missing; -1 with errno where none can be
    // had.
    int nextFolder(int current, std::string const& name, bool own, FilePath const& shown);

    std::vector<Made> mMade;
};

} // namespace Tessra::Io::Detail
