#pragma once

#include "base/string/String.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace Tessra {

// The readable name of a primitive's class, for the message of a primitive that cannot be exported.
inline String primitiveClassName(std::type_info const& kind) {
    int status = 0;
    char* const readable = abi::__cxa_demangle(kind.name(), nullptr, nullptr, &status);
    String const name(status == 0 && readable != nullptr ? readable : kind.name());
    std::free(readable);
    return name;
}

} // namespace Tessra
