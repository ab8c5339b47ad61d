#include "base/io/TemporaryFile.h"

#include "base/common/Exception.h"
#include "base/io/StagingFolder.h"
#include "base/io/TemporaryNames.h"
#include "base/system/SystemText.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits>
#include <unistd.h>

namespace Tessra::Io::Detail {

namespace {

// The test hook's variable (see TemporaryFile.h).
constexpr char const* STOP_VARIABLE = "TESSRA_TEST_STOP_AT_TEMPORARY";
// The modes of a new file, before the umask.
constexpr mode_t SHARED_MODE = 0666;
constexpr mode_t PRIVATE_MODE = 0600;

// The digits of every count: as many as the largest count has, so that each temporary file of a
// destination has a name of the same length, and the dry run before a render (checkReplaceable,
// FileReplacement.h) measures the path the write after it will open, whatever files were made
// between them.
constexpr int COUNT_DIGITS = std::numeric_limits<unsigned>::digits10 + 1;

// The name of the next temporary file for the destination's name: a count of the process's files
// keeps it apart from every other in the staging folder.
std::string nextName(FilePath const& destination) {
    static std::atomic<unsigned> counter{0};
    char count[COUNT_DIGITS + 1] = {};
    std::snprintf(count, sizeof(count), "%0*u", COUNT_DIGITS, counter.fetch_add(1));
    return Unix::toSystemText(temporaryName(destination.fileName(), String::fromUtf8(count))).get();
}

// The test hook: stops the process at a temporary file of a target whose name the pattern matches.
void stopIfAsked(FilePath const& target) {
    static char const* const pattern = std::getenv(STOP_VARIABLE);
    if (pattern != nullptr && ::fnmatch(pattern, Unix::toSystemText(target.fileName()).get(), 0) == 0) {
        ::raise(SIGSTOP);
    }
}

} // namespace

TemporaryFile::TemporaryFile(FilePath const& target, FilePath const& destination, NewFileAccess const access)
    : mDestination(destination),
      mStaging(stagingFolderIn(FilePath(folderPrefixOf(destination)), target)),
      mName(nextName(destination)),
      mDestinationName(Unix::toSystemText(destination.fileName()).get()) {
    int const descriptor =
        ::openat(mStaging->descriptor(), mName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 access == NewFileAccess::OWNER_ONLY ? PRIVATE_MODE : SHARED_MODE);
    if (descriptor < 0) {
        throw Exception::fileAccess(target, errno);
    }
    ::close(descriptor);
    mPath = mStaging->path() / Unix::fromSystemText(mName.c_str(), mName.size());
    stopIfAsked(target);
}

TemporaryFile::~TemporaryFile() {
    if (!mPlaced) {
        ::unlinkat(mStaging->descriptor(), mName.c_str(), 0);
    }
}

void TemporaryFile::place() {
    Rename const step = rename();
    if (::renameat(step.fromFolder, step.from, step.toFolder, step.to) != 0) {
        throw Exception::fileAccess(mDestination, errno);
    }
    markPlaced();
}

TemporaryFile::Rename TemporaryFile::rename() const noexcept {
    return Rename{mStaging->descriptor(), mName.c_str(), mStaging->parentDescriptor(), mDestinationName.c_str()};
}

} // namespace Tessra::Io::Detail
