#include "base/system/Resources.h"

#include "base/system/Unix.h"

#include <unistd.h>

#include <climits>

namespace Tessra {

namespace {

// The folder that holds the executable, from the link the kernel keeps for this process.
FilePath executableDirectory() {
    char target[PATH_MAX + 1];
    ssize_t const length = ::readlink("/proc/self/exe", target, PATH_MAX);
    if (length <= 0) {
        return FilePath();
    }
    return FilePath(FilePath(Unix::fromSystemText(target, static_cast<std::size_t>(length))).parentDirectory());
}

FilePath resourceDirectory() {
    Optional<String> const overridden = Unix::getEnvironmentVariable("TESSRA_RESOURCES_DIR");
    if (overridden.hasValue() && !overridden.value().isEmpty()) {
        return FilePath(overridden.value());
    }
    return executableDirectory() / String("resources");
}

} // namespace

FilePath Resources::getResourcePath(String const& name) const {
    return resourceDirectory() / name;
}

void DEBUG_PRINT(String const&) {}

} // namespace Tessra
