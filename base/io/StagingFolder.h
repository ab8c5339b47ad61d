#pragma once

#include "base/io/FilePath.h"
#include "base/io/HeldName.h"
#include "base/io/OwnedFolder.h"

#include <memory>

namespace Tessra::Io::Detail {

// The folder in which this process writes the temporary files for the targets of one folder
// (TemporaryFile.h): a private folder (OwnedFolder.h) made and opened through the held descriptor of
// the targets' folder, named ".tessra-<process>-<random>.tmp", shared by every temporary file of the
// process there and removed with the last of them. A file renamed out of it stays in the file system
// it was written in. A stop signal removes the folder with what is in it. Any thread may ask for
// one. Throws Exception::fileAccess naming `shown` with the system's reason when no folder can be made
// there, and the refusals of a folder that is not this user's own (FolderOwnership.h).
std::shared_ptr<OwnedFolder> stagingFolderIn(HeldFolder const& folder, FilePath const& shown);

} // namespace Tessra::Io::Detail
