#include "base/io/FileReplacement.h"

#include "base/io/FileSystem.h"
#include "base/string/ToStr.h"

#include <atomic>
#include <unistd.h>

namespace Tessra::Io {

namespace {

// A name beside the target that no other replacement uses at the same time.
FilePath temporaryPathFor(FilePath const& target) {
    static std::atomic<unsigned> counter{0};
    return FilePath(target.text() + String(".") + toStr(int(::getpid())) + String(".") +
                    toStr(int(counter.fetch_add(1))) + String(".tmp"));
}

} // namespace

FileReplacement::FileReplacement(FilePath const& target)
    : mTarget(target), mTemporary(temporaryPathFor(target)), mFile(mTemporary) {}

FileReplacement::~FileReplacement() {
    // The open file goes with its name; the stream closes it after.
    if (!mCommitted) {
        removeFile(mTemporary);
    }
}

void FileReplacement::commit() {
    mFile.sync();
    if (!moveFile(mTemporary, mTarget, REPLACE_EXISTING)) {
        throw Exception::fileAccess(mTarget);
    }
    mCommitted = true;
    mFile.close();
}

} // namespace Tessra::Io
