#pragma once

#include "base/common/Exception.h"

#include <string>

namespace Tessra::Testing {

// The UTF-8 message of the Tessra::Exception an action throws, or "<no exception>".
template <typename F>
std::string messageOf(F&& action) {
    try {
        action();
    } catch (Exception const& e) {
        return e.what();
    }
    return "<no exception>";
}

} // namespace Tessra::Testing
