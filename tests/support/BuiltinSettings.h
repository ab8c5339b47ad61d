#pragma once

#include "renderer/settings/PropertyDescriptor.h"

namespace Tessra::Testing {

// Registers the built-in settings on the first call, for the rest of the program, and empties the
// registry at exit, as the core library's start-up and shutdown do: for benchmarks, which have no
// test environment (a test program registers with BuiltinSettingsRegistry instead).
inline void registerBuiltinSettings() {
    struct Registration {
        Registration() { PropertyDescriptor::init(); }
        ~Registration() { PropertyDescriptor::shutdown(); }
    };
    static Registration const registration;
}

// As a member declared before the settings, registers them before the later members are built.
struct BuiltinSettingsRegistered {
    BuiltinSettingsRegistered() { registerBuiltinSettings(); }
};

} // namespace Tessra::Testing
