#pragma once

#include <sys/stat.h>

namespace Tessra::Testing {

// The umask of this process set to `mask` while the object lives; the previous one comes back at the
// end of the scope, whatever the test's assertions did meanwhile.
class UmaskSetting {
public:
    explicit UmaskSetting(mode_t const mask) : mPrevious(::umask(mask)) {}
    UmaskSetting(UmaskSetting const&) = delete;
    UmaskSetting& operator=(UmaskSetting const&) = delete;
    ~UmaskSetting() { ::umask(mPrevious); }

    mode_t previous() const { return mPrevious; }

private:
    mode_t const mPrevious;
};

// The umask in force, under which a new file gets the mode 0666 & ~umask.
inline mode_t currentUmask() {
    return UmaskSetting(0).previous();
}

} // namespace Tessra::Testing
