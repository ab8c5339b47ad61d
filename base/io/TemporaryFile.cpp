#include "base/io/TemporaryFile.h"

#include "base/common/Exception.h"
#include "base/io/StagingFolder.h"
#include "base/io/StopsForTests.h"
#include "base/io/TemporaryNames.h"
#include "base/system/SystemText.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Io::Detail {

namespace {

// The modes of a new file, before the umask.
constexpr mode_t SHARED_MODE = 0666;
constexpr mode_t PRIVATE_MODE = 0600;

// The name of the next temporary file for the destination's name: a count of the process's files
// keeps it apart from every other in the staging folder. Every count has as many digits as the
// largest, so that each temporary file of a destination has a name of the same length.
std::string nextName(HeldName const& destination) {
    static std::atomic<unsigned> counter{0};
    String const name = Unix::fromSystemText(destination.name(), std::char_traits<char>::length(destination.name()));
    return Unix::toSystemText(temporaryName(name, countToken(counter.fetch_add(1)))).get();
}

} // namespace

TemporaryFile::TemporaryFile(FilePath const& target, HeldName const& destination, NewFileAccess const access)
    : mTarget(target),
      mDestination(destination),
      mStaging(stagingFolderIn(destination.folder(), target)),
      mName(nextName(destination)) {
    stopIfAsked(WriteStep::STAGING_FOLDER, target);
    // Step 1: made through the staging folder's descriptor, and held: nothing reaches it by a path.
    mFile.reset(::openat(mStaging->descriptor(), mName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         access == NewFileAccess::OWNER_ONLY ? PRIVATE_MODE : SHARED_MODE));
    if (!mFile.isOpen()) {
        throw Exception::fileAccess(target, errno);
    }
    stopIfAsked(WriteStep::TEMPORARY, target);
}

TemporaryFile::~TemporaryFile() {
    if (!mPlaced) {
        ::unlinkat(mStaging->descriptor(), mName.c_str(), 0);
    }
}

OutputFile TemporaryFile::output() const {
    Descriptor own(::fcntl(mFile.get(), F_DUPFD_CLOEXEC, 0));
    if (!own.isOpen()) {
        throw Exception::fileAccess(mTarget, errno);
    }
    return OutputFile(std::move(own), mTarget);
}

void TemporaryFile::sync() const {
    if (::fsync(mFile.get()) != 0) {
        throw Exception::fileAccess(mTarget, errno);
    }
}

mode_t TemporaryFile::mode() const {
    struct stat status {};
    if (::fstat(mFile.get(), &status) != 0) {
        throw Exception::fileAccess(mTarget, errno);
    }
    return status.st_mode & ~S_IFMT;
}

void TemporaryFile::setMode(mode_t const mode) const {
    if (::fchmod(mFile.get(), mode) != 0) {
        throw Exception::fileAccess(mTarget, errno);
    }
}

void TemporaryFile::place() {
    Rename const step = rename();
    if (::renameat(step.fromFolder, step.from, step.toFolder, step.to) != 0) {
        throw Exception::fileAccess(mTarget, errno);
    }
    markPlaced();
}

TemporaryFile::Rename TemporaryFile::rename() const noexcept {
    return Rename{mStaging->descriptor(), mName.c_str(), mDestination.folder().get(), mDestination.name()};
}

} // namespace Tessra::Io::Detail
