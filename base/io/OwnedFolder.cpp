#include "base/io/OwnedFolder.h"

#include "base/common/Exception.h"
#include "base/io/DescriptorRemoval.h"
#include "base/io/FolderOwnership.h"
#include "base/io/TemporaryNames.h"
#include "base/system/SystemText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Io {

namespace {

// The letters and digits of the random part of the name, and its length.
constexpr char const RANDOM_CHARACTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int RANDOM_LENGTH = 6;
// How many names are tried when one is taken.
constexpr int NAME_ATTEMPTS = 16;
constexpr mode_t PRIVATE_MODE = 0700;

// A random part that nobody can foresee, so that no other user can take the name first.
String randomToken() {
    unsigned char bytes[RANDOM_LENGTH] = {};
    if (::getrandom(bytes, sizeof(bytes), 0) != ssize_t(sizeof(bytes))) {
        throw Exception::fileAccess(FilePath(String("/dev/urandom")), errno);
    }
    std::string token;
    for (unsigned char const byte : bytes) {
        token += RANDOM_CHARACTERS[byte % (sizeof(RANDOM_CHARACTERS) - 1)];
    }
    return String::fromUtf8(token.c_str());
}

} // namespace

OwnedFolder::OwnedFolder(FilePath const& parent, String const& prefix, FilePath const& shown)
    : mParent(parent, shown.isEmpty() ? parent : shown) {
    int const folder = mParent.descriptor();
    for (int attempt = 1; !mRegistration; ++attempt) {
        String const name = Detail::temporaryName(prefix, randomToken());
        mName = Unix::toSystemText(name).get();
        mPath = parent / name;
        int error = 0;
        try {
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
                    // The folder opened must be the one just made: one another user put in its
                    // place meanwhile is neither used nor removed.
                    struct stat status {};
                    if (::fstat(own, &status) != 0 || !isOwnFolder(status)) {
                        ::close(own);
                        own = -1;
                        return error = EPERM;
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
    ::unlinkat(mParent.descriptor(), mName.c_str(), AT_REMOVEDIR);
    mRegistration = nullptr;
    ::close(mOwn);
    mOwn = -1;
    mPath.clear();
}

} // namespace Tessra::Io
