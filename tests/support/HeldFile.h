#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace Tessra::Testing {

// An existing file held by a writer outside the program's own writers, as another program holds
// it: the whole file under the system's advisory write lock of an open file description of its
// own (the lock every writer of the program takes, FileWriter), until the holder goes.
class HeldFile {
public:
    explicit HeldFile(std::string const& path) : mDescriptor(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (mDescriptor < 0 || ::fcntl(mDescriptor, F_OFD_SETLK, &lock) != 0) {
            ::close(mDescriptor);
            throw std::runtime_error("the file could not be held: " + path);
        }
    }
    HeldFile(HeldFile const&) = delete;
    HeldFile& operator=(HeldFile const&) = delete;
    ~HeldFile() { ::close(mDescriptor); }

private:
    int mDescriptor;
};

} // namespace Tessra::Testing
