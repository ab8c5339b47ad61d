#pragma once

#include "base/common/Optional.h"
#include "base/io/FilePath.h"

#include <ctime>

namespace Tessra::Utils {

// Fills `count` bytes at `data` from the system's cryptographically secure generator; true on
// success. 0 bytes succeed without touching `data`.
bool secureRandom(unsigned char* data, int count);

// The factor by which dialogs scale their font sizes.
float getFontScale();

// True when a debugger traces this process.
bool isDebuggerAttached();

// gmtime_r and localtime_r; both return `out`.
std::tm* convertToUTCCalendarTime(std::time_t const* when, std::tm* out);
std::tm* convertToLocalCalendarTime(std::time_t const* when, std::tm* out);

// Creates an empty file (permissions 0600) named by four random letters or digits and ".TMP" in
// `folder`; its path, or nothing when no file can be made there.
Optional<FilePath> createRandomNamedFile(FilePath const& folder);
// Creates a folder (permissions 0700) named by four random letters or digits in `parent`; its
// path, or nothing when no folder can be made there.
Optional<FilePath> createRandomNamedDirectory(FilePath const& parent);

} // namespace Tessra::Utils
