#include "base/io/OwnedFolder.h"

#include "base/common/Exception.h"
#include "base/io/DescriptorRemoval.h"
#include "base/io/FolderOwnership.h"
#include "base/io/TemporaryNames.h"
#include "base/system/SystemText.h"

#include <cerrno>
#include <fcntl.h>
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
    // The folder opened is known as the one made by what this run did: it was opened through the
    // parent's descriptor as soon as it was made, under a name nobody could foresee. A folder another
    // user put in its place in between is refused by its owner, and stays as that user left it.
    try {
        refuseForeignFolder(mOwn, mParent.descriptor(), shown.isEmpty() ? mPath : shown, FolderOrigin::MADE_BY_THIS_RUN,
                            mPath);
    } catch (Exception const&) {
        Detail::removeEmptyFolderIfHeld(mParent.descriptor(), mName.c_str(), mOwn);
        mRegistration = nullptr;
        ::close(mOwn);
        mOwn = -1;
        throw;
    }
}

void OwnedFolder::make(String const& prefix, FilePath const& parentShown, FilePath const& shown) {
    int const folder = mParent.descriptor();
    for (int attempt = 1; !mRegistration; ++attempt) {
        String const name = Detail::temporaryName(prefix, Detail::randomToken());
        mName = Unix::toSystemText(name).get();
        mPath = parentShown / name;
        int error = 0;
        try {
            // Only system calls while the stop signals wait: the folder made and opened at once.
            mRegistration = std::make_unique<Detail::StopRegistration>(
                Detail::StopRegistration::Kind::OWNED_FOLDER, folder, mName,
                [&](int& own) {
                    if (::mkdirat(folder, mName.c_str(), PRIVATE_MODE) != 0) {
                        return error = errno;
                    }
                    own = ::openat(folder, mName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (own < 0) {
                        error = errno;
                        ::unlinkat(folder, mName.c_str(), AT_REMOVEDIR);
                        return error;
                    }
                    mOwn = own;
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

OwnedFolder::~OwnedFolder() {
    remove();
}

void OwnedFolder::remove() noexcept {
    if (mOwn < 0) {
        return;
    }
    Detail::removeContentsAt(mOwn);
    Detail::removeEmptyFolderIfHeld(mParent.descriptor(), mName.c_str(), mOwn);
    mRegistration = nullptr;
    ::close(mOwn);
    mOwn = -1;
    mPath.clear();
}

} // namespace Tessra::Io
