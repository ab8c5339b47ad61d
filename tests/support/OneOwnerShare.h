#pragma once

#include "tests/support/SanitizerOptions.h"

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace Tessra::Testing {

// The variables that make the tests' one-owner share (OneOwnerSharePreload.cpp) show every file at
// or under a folder as one owner, as NFS with all_squash or root_squash, CIFS mounted with uid=,
// sshfs and FAT volumes show them: the folder, the owner's number and, where the share shows one
// group too, the group's number, and where it shows one mode for every entry (CIFS mounted with
// file_mode and dir_mode, FAT with umask=), that mode in octal. A process without the first two sees
// owners and modes as the system keeps them. scripts/test.sh names them too.
constexpr char const* SHARE_FOLDER_VARIABLE = "TESSRA_TEST_SHARE_FOLDER";
constexpr char const* SHARE_OWNER_VARIABLE = "TESSRA_TEST_SHARE_OWNER";
constexpr char const* SHARE_GROUP_VARIABLE = "TESSRA_TEST_SHARE_GROUP";
constexpr char const* SHARE_MODE_VARIABLE = "TESSRA_TEST_SHARE_MODE";

// The changes to a program's environment (runProgram's form) that run it, and every program it
// starts, on `folder` as a share showing `owner` (and `group` and `mode`, where given) for every file
// there, through the library `library`, loaded after those this process preloads (a Debian host's
// protections then judge owners as the share shows them, as that host's kernel would). A
// sanitizer's runtime no longer comes first among the libraries, which it would otherwise refuse.
inline std::vector<std::string> oneOwnerShareEnvironment(std::string const& library,
                                                         std::filesystem::path const& folder, uid_t const owner,
                                                         std::optional<gid_t> const group = std::nullopt,
                                                         std::optional<mode_t> const mode = std::nullopt) {
    char const* const preloaded = std::getenv("LD_PRELOAD");
    std::vector<std::string> environment = {
        "LD_PRELOAD=" + (preloaded == nullptr || *preloaded == '\0' ? library : std::string(preloaded) + ":" + library),
        "ASAN_OPTIONS=" + addressSanitizerOptionsWith("verify_asan_link_order=0"),
        std::string(SHARE_FOLDER_VARIABLE) + "=" + folder.string(),
        std::string(SHARE_OWNER_VARIABLE) + "=" + std::to_string(owner),
    };
    environment.push_back(group ? std::string(SHARE_GROUP_VARIABLE) + "=" + std::to_string(*group)
                                : std::string(SHARE_GROUP_VARIABLE));
    std::ostringstream shownMode;
    shownMode << std::oct << (mode ? *mode : 0);
    environment.push_back(mode ? std::string(SHARE_MODE_VARIABLE) + "=" + shownMode.str()
                               : std::string(SHARE_MODE_VARIABLE));
    return environment;
}

} // namespace Tessra::Testing
