#pragma once

#include <unistd.h>
#include <utility>

namespace Tessra::Io::Detail {

// An open file descriptor of the system, owned: closed when the owner goes. -1 holds none.
class Descriptor {
public:
    Descriptor() noexcept = default;
    explicit Descriptor(int const descriptor) noexcept : mDescriptor(descriptor) {}
    Descriptor(Descriptor&& other) noexcept : mDescriptor(std::exchange(other.mDescriptor, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.mDescriptor, -1));
        }
        return *this;
    }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    ~Descriptor() { reset(); }

    int get() const noexcept { return mDescriptor; }
    bool isOpen() const noexcept { return mDescriptor >= 0; }

    // Hands the descriptor over to a new owner, keeping none.
    int release() noexcept { return std::exchange(mDescriptor, -1); }

    void reset(int const descriptor = -1) noexcept {
        if (mDescriptor >= 0) {
            ::close(mDescriptor);
        }
        mDescriptor = descriptor;
    }

private:
    int mDescriptor = -1;
};

} // namespace Tessra::Io::Detail
