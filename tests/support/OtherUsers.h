#pragma once

#include <sys/types.h>

namespace Tessra::Testing {

// Ids that no account here is expected to hold, which the administrator's tests give to files,
// links and folders so that another user owns them.
// The owner of a shared folder, as root owns /tmp.
constexpr uid_t FOLDER_OWNER = 48611;
// A user who is neither the one running the test nor the shared folder's owner: one who may plant
// links and files in a shared folder, or whose own files a run must not take over.
constexpr uid_t OTHER_USER = 48612;

} // namespace Tessra::Testing
