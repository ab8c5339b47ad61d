#include "base/io/TemporaryFile.h"

#include "base/common/Exception.h"
#include "base/io/TemporaryNames.h"
#include "base/string/ToStr.h"
#include "base/system/SystemText.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Io::Detail {

namespace {

// How many names a file tries when one of a dead process with this one's number is in the way.
constexpr int NAME_ATTEMPTS = 16;
// The test hook's variable (see TemporaryFile.h).
constexpr char const* STOP_VARIABLE = "TESSRA_TEST_STOP_AT_TEMPORARY";

// The name of the next temporary file for the destination's name: a count of the process's files.
std::string nextName(FilePath const& destination) {
    static std::atomic<unsigned> counter{0};
    return Unix::toSystemText(temporaryName(destination.fileName(), toStr(int(counter.fetch_add(1))))).get();
}

// The test hook: stops the process at a temporary file of a target whose name the pattern matches.
void stopIfAsked(FilePath const& target) {
    static char const* const pattern = std::getenv(STOP_VARIABLE);
    if (pattern != nullptr && ::fnmatch(pattern, Unix::toSystemText(target.fileName()).get(), 0) == 0) {
        ::raise(SIGSTOP);
    }
}

} // namespace

TemporaryFile::TemporaryFile(FilePath const& target, FilePath const& destination)
    : mDestination(destination), mFolder(FilePath(folderPrefixOf(destination)), target) {
    int const folder = mFolder.descriptor();
    // A name is taken only by a file of a dead process that had this one's number; the next is free.
    for (int attempt = 1; !mRegistration; ++attempt) {
        mName = nextName(destination);
        try {
            mRegistration = std::make_unique<StopRegistration>(
                StopRegistration::Kind::FILE, folder, mName,
                [&](int&) {
                    int const descriptor =
                        ::openat(folder, mName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
                    if (descriptor < 0) {
                        return errno;
                    }
                    ::close(descriptor);
                    return 0;
                },
                target);
        } catch (Exception const&) {
            struct stat status {};
            if (attempt == NAME_ATTEMPTS || ::fstatat(folder, mName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                throw;
            }
        }
    }
    mPath = FilePath(folderPrefixOf(destination) + Unix::fromSystemText(mName.c_str(), mName.size()));
    stopIfAsked(target);
}

TemporaryFile::~TemporaryFile() {
    if (mRegistration) {
        ::unlinkat(mFolder.descriptor(), mName.c_str(), 0);
    }
}

void TemporaryFile::place() {
    std::string const destination = Unix::toSystemText(mDestination.fileName()).get();
    if (::renameat(mFolder.descriptor(), mName.c_str(), mFolder.descriptor(), destination.c_str()) != 0) {
        throw Exception::fileAccess(mDestination, errno);
    }
    mRegistration = nullptr;
}

} // namespace Tessra::Io::Detail
