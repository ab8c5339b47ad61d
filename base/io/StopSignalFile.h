#pragma once

#include "base/common/Object.h"
#include "base/io/FilePath.h"

#include <memory>

namespace Tessra::Io::Detail {

// A file that SIGINT and SIGTERM remove before they end the process: a temporary file that must
// not outlive an interrupted run. The file is made together with its registration, in one step
// that neither signal divides, so that it never exists unregistered.
//
// While any such file lives, the process handles each of the two signals whose action is the
// default one; a signal that is ignored or has a handler of the program's own is left alone (an
// ignored signal does not end the run, and a program with its own handler removes its files
// itself). The handler unlinks the registered files by name, which is safe in a signal handler,
// and raises the signal again with its default action. Any thread may make and forget files.
class StopSignalFile : public Noncopyable {
public:
    // Creates the file at `path`, which must not exist yet, empty and with the permissions 0666
    // less the umask. Throws Exception::fileAccess naming `shownPath` with the system's reason.
    StopSignalFile(FilePath const& path, FilePath const& shownPath);
    // Forgets the file and leaves it as it is: its owner has renamed or removed it.
    ~StopSignalFile();

    struct Node;

private:
    std::unique_ptr<Node> mNode;
};

} // namespace Tessra::Io::Detail
