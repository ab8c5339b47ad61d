#include "base/io/ReplacementSteps.h"

#include "base/common/Exception.h"
#include "base/io/LinkFollowing.h"
#include "base/io/NamespaceIds.h"
#include "base/io/WritableFile.h"
#include "base/system/SystemText.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/capability.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace Tessra::Io::Detail {

bool isRegularFile(FilePath const& path) {
    struct stat status {};
    return ::stat(path.platformStr().cStr(), &status) == 0 && S_ISREG(status.st_mode);
}

bool isWrittenDirectly(FilePath const& path) {
    struct stat status {};
    return ::stat(path.platformStr().cStr(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

bool isStream(FilePath const& path) {
    struct stat status {};
    return ::stat(path.platformStr().cStr(), &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

PipeHold::PipeHold(FilePath const& target, FilePath const& destination) {
    struct stat status {};
    if (::stat(destination.platformStr().cStr(), &status) != 0 || !S_ISFIFO(status.st_mode)) {
        return;
    }
    // The one open for writing: it waits for no reader, and refuses a pipe another user may have
    // planted, naming it.
    mDescriptor = openDescriptorForWriting(target, 0);
    if (mDescriptor < 0) {
        throw Exception::fileAccess(target, errno);
    }
}

PipeHold::PipeHold(PipeHold&& other) noexcept : mDescriptor(std::exchange(other.mDescriptor, -1)) {}

PipeHold& PipeHold::operator=(PipeHold&& other) noexcept {
    if (this != &other) {
        release();
        mDescriptor = std::exchange(other.mDescriptor, -1);
    }
    return *this;
}

void PipeHold::release() noexcept {
    if (mDescriptor >= 0) {
        ::close(mDescriptor);
        mDescriptor = -1;
    }
}

String namingTarget(String message, FilePath const& target, FilePath const& temporary, FilePath const& destination) {
    message.replaceAll(temporary.genericStr(), target.genericStr());
    message.replaceAll(destination.genericStr(), target.genericStr());
    return message;
}

void refuseFolder(FilePath const& target, FilePath const& destination) {
    struct stat status {};
    if (::stat(destination.platformStr().cStr(), &status) == 0 && S_ISDIR(status.st_mode)) {
        throw Exception::fileAccess(target, EISDIR);
    }
}

namespace {

// Whether this process may replace the file in a sticky folder whoever owns it, as the
// administrator may (CAP_FOWNER): in a user namespace the capability holds only for a file whose
// owner and group the namespace maps.
bool mayReplaceAnyOwnersFile(struct stat const& file) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct capabilities[_LINUX_CAPABILITY_U32S_3]{};
    constexpr unsigned BITS_PER_WORD = 32;
    return ::syscall(SYS_capget, &header, capabilities) == 0 &&
           (capabilities[CAP_FOWNER / BITS_PER_WORD].effective & (1u << (CAP_FOWNER % BITS_PER_WORD))) != 0 &&
           isOwnerMapped(file.st_uid, file.st_gid);
}

// The folder a path names its file in, as the system takes it.
std::string folderOf(FilePath const& path) {
    std::string const text(path.platformStr().cStr());
    std::size_t const slash = text.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : text.substr(0, slash);
}

// The system refuses a rename over a file of a sticky folder unless this user owns the file or
// the folder, or may replace any owner's file.
void refuseStickyOwnersFile(FilePath const& target, FilePath const& destination) {
    struct stat file {};
    struct stat folder {};
    std::string const folderPath = folderOf(destination);
    if (::lstat(destination.platformStr().cStr(), &file) != 0 || file.st_uid == ::geteuid() ||
        ::stat(folderPath.c_str(), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0 || folder.st_uid == ::geteuid() ||
        mayReplaceAnyOwnersFile(file)) {
        return;
    }
    throw Exception(Exception::fileAccess(target, EPERM).getMessage() + String(": it belongs to user ") +
                    String::fromUtf8(std::to_string(file.st_uid).c_str()) + String(" and lies in '") +
                    Unix::fromSystemText(folderPath.c_str(), folderPath.size()) +
                    String("', a sticky folder, where only the file's owner or the folder's owner may replace it"));
}

} // namespace

void refuseUnplaceable(FilePath const& target, FilePath const& destination) {
    refuseFolder(target, destination);
    if (Unix::systemTextLength(destination.fileName()) > NAME_MAX) {
        throw Exception::fileAccess(target, ENAMETOOLONG);
    }
    // A file another user may have planted is refused as every open for writing refuses it, also by
    // the forms that take no lock on the target; the administrator too.
    refusePlantedFile(destination);
    refuseStickyOwnersFile(target, destination);
}

void refuseUnopenable(FilePath const& target, FilePath const& temporary) {
    std::FILE* const file = openForWritingUntruncated(temporary, O_CREAT | O_APPEND);
    if (file != nullptr) {
        std::fclose(file);
        return;
    }
    int const error = errno;
    if (error != ENAMETOOLONG) {
        throw Exception::fileAccess(target, error);
    }
    throw Exception(Exception::fileAccess(target, error).getMessage() +
                    String(": the path of the temporary file it is written to beside it is ") +
                    String::fromUtf8(std::to_string(Unix::systemTextLength(temporary.nativeStr())).c_str()) +
                    String(" bytes long, over the system's limit of ") +
                    String::fromUtf8(std::to_string(PATH_MAX - 1).c_str()) + String(": choose a shorter path"));
}

void keepPermissions(FilePath const& destination, FilePath const& temporary) {
    struct stat status {};
    // Another user's bits were chosen for that user's file: the new file, this user's, keeps the
    // mode a new file gets.
    if (::stat(destination.platformStr().cStr(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid()) {
        return;
    }
    // Read, write and execute for each class; setuid, setgid and sticky never pass to new content.
    constexpr mode_t KEPT_BITS = 0777;
    if (::chmod(temporary.platformStr().cStr(), status.st_mode & KEPT_BITS) != 0) {
        throw Exception::fileAccess(destination, errno);
    }
}

void syncFile(FilePath const& path) {
    int const descriptor = ::open(path.platformStr().cStr(), O_RDONLY | O_CLOEXEC);
    bool const synced = descriptor >= 0 && ::fsync(descriptor) == 0;
    int const error = synced ? 0 : errno;
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    if (!synced) {
        throw Exception::fileAccess(path, error);
    }
}

} // namespace Tessra::Io::Detail
