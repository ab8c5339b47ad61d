#include "base/io/OwnedFolder.h"

#include "base/common/Exception.h"
#include "base/io/DescriptorRemoval.h"
#include "base/io/FolderOwnership.h"
#include "base/io/StopsForTests.h"
#include "base/io/TemporaryNames.h"
#include "base/system/SystemText.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Io {

namespace {

// How many names are tried when one is taken.
constexpr int NAME_ATTEMPTS = 16;
constexpr mode_t PRIVATE_MODE = 0700;

} // namespace

OwnedFolder::OwnedFolder(FilePath const& parent, String const& prefix, FilePath const& shown)
    : OwnedFolder(HeldFolder::walked(parent, shown.isEmpty() ? parent : shown), prefix, shown) {}

OwnedFolder::OwnedFolder(HeldFolder const& parent, String const& prefix, FilePath const& shown)
    : mParent(parent.get(), shown.isEmpty() ? parent.shown : shown) {
    make(prefix, parent.shown, shown);
    judge(shown.isEmpty() ? mPath : shown);
}

void OwnedFolder::make(String const& prefix, FilePath const& parentShown, FilePath const& shown) {
    int const folder = mParent.descriptor();
    for (int attempt = 1; !mRegistration; ++attempt) {
        String const name = Detail::temporaryName(prefix, Detail::randomToken());
        mName = Unix::toSystemText(name).get();
        mPath = parentShown / name;
        int error = 0;
        bool const stopForTest = Detail::stopAsked(Detail::WriteStep::FOLDER_MADE, mPath);
        try {
            // Only system calls while the stop signals wait: the folder made and opened at once.
            mRegistration = std::make_unique<Detail::StopRegistration>(
                Detail::StopRegistration::Kind::OWNED_FOLDER, folder, mName,
                [&](int& own) {
                    if (::mkdirat(folder, mName.c_str(), PRIVATE_MODE) != 0) {
                        return error = errno;
                    }
                    if (stopForTest) {
                        ::raise(SIGSTOP);
                    }
                    own = ::openat(folder, mName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (own < 0) {
                        error = errno;
                        ::unlinkat(folder, mName.c_str(), AT_REMOVEDIR);
                        return error;
                    }
                    mOwn.reset(own);
                    return error;
                },
                shown.isEmpty() ? mPath : shown);
        } catch (Exception const&) {
            if (attempt == NAME_ATTEMPTS || error != EEXIST) {
                throw;
            }
        }
    }
}

void OwnedFolder::judge(FilePath const& shown) {
    // Step 1: the folder opened is known as the one made by what this run did: it was opened through
    // the parent's descriptor as soon as it was made, under a name nobody could foresee. A folder
    // another user put in its place in between shows that user as its owner: it is refused, neither
    // used nor removed, and stays as that user left it. Whatever else fails the judgement (an
    // allocation) removes the empty folder this run made.
    try {
        refuseForeignFolder(mOwn.get(), mParent.descriptor(), shown, FolderOrigin::MADE_BY_THIS_RUN, mPath);
    } catch (...) {
        if (Detail::showsThisUser(mOwn.get())) {
            Detail::removeEmptyFolderIfHeld(mParent.descriptor(), mName.c_str(), mOwn.get());
        }
        mRegistration = nullptr;
        mOwn.reset();
        throw;
    }
    // Step 2: the run's own from now on, for a stop as for the paths that lead into it.
    mRegistration->confirm();
    try {
        mPathEntry = std::make_unique<Detail::OwnedFolderPath>(std::string(mPath.platformStr().cStr()), mOwn.get());
    } catch (...) {
        remove();
        throw;
    }
}

OwnedFolder::~OwnedFolder() {
    remove();
}

void OwnedFolder::remove() noexcept {
    if (!mOwn.isOpen()) {
        return;
    }
    // The folder is emptied and removed before its path lets go of it: a writer handed a path there
    // meanwhile meets the folder going, never a folder put under its name.
    Detail::removeContentsAt(mOwn.get());
    Detail::removeEmptyFolderWhereverHeld(mParent.descriptor(), mName.c_str(), mOwn.get());
    mPathEntry = nullptr;
    mRegistration = nullptr;
    mOwn.reset();
    mPath.clear();
}

} // namespace Tessra::Io
