#pragma once

#include "base/io/FilePath.h"
#include "base/string/String.h"

#include <cstddef>
#include <limits>
#include <string_view>
#include <sys/types.h>

namespace Tessra::Io::Detail {

// One form names every temporary entry that this program makes, a file written beside its target
// (TemporaryFile.h) as well as a private folder (OwnedFolder.h): "<name>.tessra-<process>-<token>.tmp",
// the process being the number of the one that made it and the token what keeps its entries apart:
// the process's count of temporary files in COUNT_DIGITS digits for a temporary file, RANDOM_LENGTH
// random letters and digits for a folder. A staging folder has no name of its own, only the form
// (".tessra-<process>-<random>.tmp", StagingFolder.h), and a private folder one of the program's
// (PrivateFolderNames.h). A later run tells by the form, its widths and the process whether an entry
// was left by a run that has ended (Leftovers.h).

// The digits of a temporary file's count, as many as the largest count has (ten), and the letters and
// digits of a random token.
constexpr std::size_t COUNT_DIGITS = std::numeric_limits<unsigned>::digits10 + 1;
constexpr std::size_t RANDOM_LENGTH = 6;

// `name` followed by ".tessra-<this process>-<token>.tmp", `name` cut where the whole would not fit
// the system's limit on a name's length.
String temporaryName(String const& name, String const& token);

// RANDOM_LENGTH random letters and digits that nobody can foresee, so that no other user can take a
// name made with them first.
String randomToken();

// A temporary file's token: the count in COUNT_DIGITS digits, leading zeros and all.
String countToken(unsigned count);

// The parts of a name of the form, given as the system's bytes: what precedes the form, the process
// and the token; `process` is 0 for any other name, and for a process number no system gives.
struct TemporaryNameParts {
    std::string_view name;
    pid_t process = 0;
    std::string_view token;
};
TemporaryNameParts temporaryNameParts(char const* name) noexcept;

// Whether a token is a random one of RANDOM_LENGTH letters and digits; a count of COUNT_DIGITS
// digits; or a count as earlier versions wrote it, in as few digits as it takes.
bool isRandomToken(std::string_view token) noexcept;
bool isCountToken(std::string_view token) noexcept;
bool isOlderCountToken(std::string_view token) noexcept;

// Whether a name before the form is one the program gives its private folders (PrivateFolderNames.h).
bool isPrivateFolderName(std::string_view name) noexcept;

// The text of a path up to and with its last separator; empty for a bare name (the current
// folder).
String folderPrefixOf(FilePath const& path);

} // namespace Tessra::Io::Detail
