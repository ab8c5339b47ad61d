#include "base/io/NamespaceIds.h"

#include "tests/support/OtherUsers.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace Tessra {
namespace {

constexpr unsigned long OVERFLOW_ID = 65534;

// Which ids a user namespace's map lets a capability act for: the initial namespace's maps every
// id, the nobody id among them; a container's only its ranges, and never the overflow id that an
// id it does not map shows as; a map not written yet, none.
TEST(NamespaceIdsTest, AnIdIsMappedOnlyWithinTheMapsRangesAndNeverAsTheOverflowId) {
    struct Case {
        char const* name;
        char const* map;
        unsigned long id;
        bool mapped;
    };
    Case const cases[] = {
        {"the initial namespace, root", "         0          0 4294967295\n", 0, true},
        {"the initial namespace, nobody", "         0          0 4294967295\n", OVERFLOW_ID, true},
        {"a container's root", "0 100000 65536\n", 0, true},
        {"a container's last id", "0 100000 65536\n", 65535, true},
        {"past a container's range", "0 100000 65536\n", 65536, false},
        {"the overflow id within a container's range", "0 100000 65536\n", OVERFLOW_ID, false},
        {"root mapped alone", "0 1000 1\n", 0, true},
        {"another user where root is mapped alone", "0 1000 1\n", 48612, false},
        {"the second of two ranges", "0 1000 1\n1 200000 1000\n", 500, true},
        {"between two ranges", "0 1000 1\n2000 200000 10\n", 1500, false},
        {"a map not written yet", "", 0, false},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Io::Detail::isIdMapped(test.map, test.id, OVERFLOW_ID), test.mapped);
    }
}

// An id of no account of the user database, found from the other users' ids up; none where every
// id tried has one.
std::optional<uid_t> idWithoutAccount() {
    constexpr uid_t TRIED = 1000;
    for (uid_t id = Testing::OTHER_USER; id < Testing::OTHER_USER + TRIED; ++id) {
        if (::getpwuid(id) == nullptr) {
            return id;
        }
    }
    return std::nullopt;
}

// An owner is named as the user database names the account, as `ls -l` shows it, with its number:
// the administrator's account and this user's; an id no account has is named by its number alone.
TEST(NamespaceIdsTest, AnOwnerIsNamedAsTheUserDatabaseNamesIt) {
    std::vector<uid_t> named;
    for (uid_t const owner : {uid_t(0), ::geteuid()}) {
        passwd const* const account = ::getpwuid(owner);
        if (account != nullptr && account->pw_name != nullptr && account->pw_name[0] != '\0' &&
            Io::Detail::isUserMapped(owner)) {
            EXPECT_EQ(Io::Detail::ownerText(owner), std::string(account->pw_name) + " (" + std::to_string(owner) + ")");
            named.push_back(owner);
        }
    }
    std::optional<uid_t> const unnamed = idWithoutAccount();
    ASSERT_TRUE(unnamed.has_value()) << "every id tried has an account";
    EXPECT_EQ(Io::Detail::ownerText(*unnamed), "user " + std::to_string(*unnamed));
    if (named.empty()) {
        GTEST_SKIP() << "the user database names neither the administrator nor this user";
    }
}

} // namespace
} // namespace Tessra
