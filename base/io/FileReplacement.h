#pragma once

#include "base/common/Object.h"
#include "base/io/FileOutputStream.h"
#include "base/io/FilePath.h"

#include <functional>

namespace Tessra::Io {

// A new content for a file, written to a temporary file in the target's folder under the advisory
// write lock and put in the target's place only once complete: commit flushes it to the disk and
// renames it over the target before it releases the lock. Until then the target keeps its previous
// content, whatever fails; a replacement that is not committed removes its temporary file.
class FileReplacement : public Noncopyable {
public:
    // Creates the temporary file; throws the file stream's exceptions.
    explicit FileReplacement(FilePath const& target);
    ~FileReplacement();

    BinaryOutputStream& stream() noexcept { return mFile; }

    // Syncs the temporary file, renames it over the target and closes it; throws
    // Exception::fileAccess when a step fails, leaving the target as it was.
    void commit();

private:
    FilePath mTarget;
    FilePath mTemporary;
    FileOutputStream mFile;
    bool mCommitted = false;
};

// The same for writers that take a path (image encoders): `write` fills the temporary file at the
// path it is given; the file is then synced and renamed over the target. The target's advisory
// write lock (FileWriter's) is held meanwhile: a target another writer holds is refused with the
// lock message. When `write` or a step after it throws, the temporary file is removed, the target
// keeps its previous content and the Exception is thrown on with the target's name in place of
// the temporary one.
void replaceFile(FilePath const& target, std::function<void(FilePath const& temporary)> const& write);

} // namespace Tessra::Io
