#pragma once

#include "base/io/FilePath.h"
#include "base/io/OwnedFolder.h"

#include <memory>

namespace Tessra::Io::Detail {

// The folder in which this process writes the temporary files for the targets of one folder
// (TemporaryFile.h): a private folder (OwnedFolder.h) in the targets' folder, named
// ".tessra-<process>-<random>.tmp", shared by every temporary file of the process there and
// removed with the last of them. A file renamed out of it stays in the file system it was written
// in. A stop signal removes the folder with what is in it: a writer that opens its temporary file
// by its path only after that finds no folder to make it in, so that nothing stays behind.
// Any thread may ask for one. `folder` is empty for the current folder; throws
// Exception::fileAccess naming `shown` with the system's reason when no folder can be made there.
std::shared_ptr<OwnedFolder> stagingFolderIn(FilePath const& folder, FilePath const& shown);

} // namespace Tessra::Io::Detail
