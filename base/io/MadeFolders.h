#pragma once

#include "base/common/Object.h"
#include "base/io/FilePath.h"
#include "base/io/StopCleanup.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Tessra::Io::Detail {

// The folders that a set of files makes for itself (StagedFiles.h): each made through the
// descriptor of its parent and registered, so that a stop signal removes it once the set's
// temporary files are gone (StopCleanup.h). Those that the set did not keep are removed when the
// object ends, the innermost first, as far as they are empty. Used by one thread at a time.
class MadeFolders : public Noncopyable {
public:
    MadeFolders() = default;
    ~MadeFolders();

    // Makes every missing folder along `path` (mode 0777 less the umask), following links as a
    // path does, then every missing folder along `own` inside it: folders the set makes for itself,
    // made writable by their owner alone (0755 less the umask), and each judged as its own
    // (openOwnFolderAt, FolderOwnership.h) whether it was there or not. False when one cannot be
    // made, errno then telling why (ENOTDIR for a name that something other than a folder takes);
    // throws Exception::fileAccess naming a folder of `own` that is not this user's own.
    bool make(FilePath const& path, FilePath const& own = FilePath());

    // The set is complete: its folders stay, and stop signals no longer remove them.
    void keep();

private:
    struct Made {
        // The descriptor of the folder that holds it, and its name there.
        int parent;
        std::string name;
        std::unique_ptr<StopRegistration> registration;
    };

    // Makes `name` in the opened folder `parent` with `mode`; true when made here or by another
    // process meanwhile.
    bool makeOne(int parent, std::string const& name, mode_t mode);

    std::vector<Made> mMade;
};

} // namespace Tessra::Io::Detail
