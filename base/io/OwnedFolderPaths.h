#pragma once

#include "base/common/Object.h"
#include "base/io/Descriptor.h"

#include <string>

namespace Tessra::Io::Detail {

// The paths of the private folders this process holds (OwnedFolder.h), by which a path inside one
// leads to the folder the process made, through its descriptor, whatever its name comes to hold: a
// writer or a reader handed such a path (the render report of a benchmark's iteration, the export of
// a master's scene and its pack) works in the folder made, never in one that another user renamed
// into its place. The walk of a path to be written (PathWalk.h) and the open of a file to be read
// (FileStreamBase.h) begin there. A path is inside the folder when its text begins with the folder's
// path as it was made (its parent's path as given and its name) and a '/' or its end. Any thread may
// register, release and look up.

// Registers the opened folder `folder` under `path` (the system's text) while the object lives; the
// descriptor stays open as long.
class OwnedFolderPath : public Noncopyable {
public:
    OwnedFolderPath(std::string path, int folder);
    ~OwnedFolderPath();

private:
    std::string mPath;
};

// The private folder of this process that the path `path` (the system's text) lies in: a descriptor
// of the folder of its own (O_PATH), with the folder's path in `folder` and the rest of the path
// below it in `rest` ("" for the folder itself). `folder` stays empty, and the descriptor holds none,
// when the path lies in no private folder; a path that lies in one whose descriptor cannot be opened
// anew gets none, with errno, and is never found by its path instead.
Descriptor ownedFolderHolding(std::string const& path, std::string& folder, std::string& rest);

} // namespace Tessra::Io::Detail
