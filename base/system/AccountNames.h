#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace Tessra::Detail {

// The name the user database gives the account of `user` (as `ls -l` shows a file's owner); none
// where no account has the number or the database cannot be read.
std::optional<std::string> accountName(uid_t user);

} // namespace Tessra::Detail
