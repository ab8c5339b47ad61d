#pragma once

#include "base/io/FilePath.h"
#include "base/string/String.h"

#include <sys/types.h>

namespace Tessra::Io::Detail {

// One form names every temporary entry that this program makes, a file written beside its target
// (TemporaryFile.h) as well as a private folder (OwnedFolder.h): "<name>.tessra-<process>-<token>.tmp",
// the process being the number of the one that made it and the token letters and digits that keep
// its entries apart. A later run tells by the form and the process whether an entry was left by a run
// that has ended (Leftovers.h).

// `name` followed by ".tessra-<this process>-<token>.tmp", `name` cut where the whole would not fit
// the system's limit on a name's length.
String temporaryName(String const& name, String const& token);

// Six random letters and digits that nobody can foresee, so that no other user can take a name
// made with them first.
String randomToken();

// The process named in a name of that form, given as the system's bytes; 0 for any other name.
pid_t temporaryNameOwner(char const* name) noexcept;

// The text of a path up to and with its last separator; empty for a bare name (the current
// folder).
String folderPrefixOf(FilePath const& path);

} // namespace Tessra::Io::Detail
