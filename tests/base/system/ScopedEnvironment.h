#pragma once

#include <stdlib.h>

#include <string>

namespace Tessra::Testing {

// Sets an environment variable (or unsets it, for a null value) for the life of the object and
// puts the old state back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(char const* name, char const* value) : mName(name) {
        if (char const* const old = ::getenv(name)) {
            mOld = old;
            mHadOld = true;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ScopedEnvironment(ScopedEnvironment const&) = delete;
    ScopedEnvironment& operator=(ScopedEnvironment const&) = delete;
    ~ScopedEnvironment() {
        if (mHadOld) {
            ::setenv(mName.c_str(), mOld.c_str(), 1);
        } else {
            ::unsetenv(mName.c_str());
        }
    }

private:
    std::string mName;
    std::string mOld;
    bool mHadOld = false;
};

} // namespace Tessra::Testing
