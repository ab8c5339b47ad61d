/*
 * Builds configurations from a map of variables, used in place of the process environment, and a
 * file in a temporary folder, then checks what is accepted and what is warned about. A variable
 * that is set and not empty goes before the file's line. Values that do not fit are dropped with a
 * warning that names the setting but not the value. Results can be submitted only with both an
 * https address and a well-formed key. A test that needs a file writes it first, since the
 * configuration gets the path when it is constructed.
 */
#include "base/net/ServicesConfig.h"

#include "base/common/Md5.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace Tessra {
namespace {

// Forty lowercase hexadecimal digits, the form a signing key must have. The warnings are also
// searched for this text to show that they do not repeat it.
constexpr char const* KEY = "0123456789abcdef0123456789abcdef01234567";

using Variables = std::map<std::string, std::string>;

// The map is captured by value, so the returned function does not depend on the caller's map
// staying alive. A name missing from the map gives no value at all, which is distinct from a name
// set to the empty text.
ServicesConfig::Environment environmentOf(Variables const& variables) {
    return [variables](String const& name) -> Optional<String> {
        auto const found = variables.find(name.asciiStr());
        if (found == variables.end()) {
            return NULL_OPTIONAL;
        }
        return String(found->second.c_str());
    };
}

class ServicesConfigTest : public ::testing::Test {
protected:
    Testing::TemporaryFolder folder{"tessraServicesConfigTest"};

    // Each call overwrites the same services.conf, so a path returned earlier refers to the new
    // text afterwards. By default only the owner may read and write the file; the configuration
    // ignores one that the group or others may write.
    FilePath writeFile(std::string const& text,
                       std::filesystem::perms const permissions = std::filesystem::perms::owner_read |
                                                                  std::filesystem::perms::owner_write) {
        std::filesystem::path const path = folder.path() / "services.conf";
        // The stream is a temporary, so it is closed, and the text written out, at the end of this
        // statement.
        std::ofstream(path, std::ios::trunc) << text;
        // Set explicitly, because the mode of a newly created file depends on the umask of the
        // process.
        std::filesystem::permissions(path, permissions);
        return folder.filePath("services.conf");
    }
    // No test creates this file, so a configuration given this path has only the variables to go
    // by. That it is missing causes no warning.
    FilePath missingFile() const { return folder.filePath("none.conf"); }

    // Puts a line feed after each warning: no warnings give the empty text, and a single one
    // compares equal to its own text plus "\n".
    static std::string allWarnings(ServicesConfig const& config) {
        std::string text;
        for (int k = 0; k < config.getWarnings().size(); ++k) {
            text += std::string(config.getWarnings()[k].asciiStr()) + "\n";
        }
        return text;
    }
};

TEST_F(ServicesConfigTest, NothingConfiguredMeansNoSubmissionAndNoLinks) {
    ServicesConfig const config(environmentOf({}), missingFile());
    EXPECT_FALSE(config.canSubmitResults());
    // Without a key there is no signature: the result is empty, not a digest of the text alone.
    EXPECT_TRUE(config.sign(String("text")).isEmpty());
    EXPECT_FALSE(config.getForumUrl().hasValue());
    EXPECT_FALSE(config.getFollowUpUrl().hasValue());
    EXPECT_FALSE(config.getHelpDeskUrl().hasValue());
    // The label has a default even where no help desk address is set; the addresses themselves
    // stay without a value.
    EXPECT_EQ(std::string(config.getHelpDeskLabel().asciiStr()), ServicesConfig::DEFAULT_HELPDESK_LABEL);
    EXPECT_EQ(config.getWarnings().size(), 0);
}

TEST_F(ServicesConfigTest, TheEnvironmentWinsOverTheFile) {
    // The file mixes forms the reader must accept: a comment line, a blank line, equals signs with
    // and without spaces around them, and a carriage return ending the key line. Were that
    // carriage return kept, the key would have 41 characters and be refused.
    FilePath const file = writeFile("# results\n"
                                    "results.url = https://file.example/path\n"
                                    "results.key = " +
                                    std::string(KEY) +
                                    "\r\n"
                                    "\n"
                                    "forum.url=https://forum.example/t/1\n"
                                    "helpdesk.url = https://help.example/\n"
                                    "helpdesk.label = Our help desk\n");
    // The address comes from the environment and the key from the file: the two halves of a
    // submission may have different sources.
    ServicesConfig const config(environmentOf({{"TESSRA_RESULTS_URL", "https://127.0.0.1:8443/customer-zone/automatic"},
                                               {"TESSRA_FORUM_URL", ""},
                                               {"TESSRA_RESULTS_CAINFO", "/etc/ca.pem"},
                                               {"TESSRA_RESULTS_FOLLOWUP_URL", "http://example.org/link/2014"}}),
                                file);
    EXPECT_EQ(allWarnings(config), "");
    ASSERT_TRUE(config.canSubmitResults());
    // The port stays with the host, and the path begins with the slash that ends it.
    EXPECT_EQ(std::string(config.getResultsHost().asciiStr()), "127.0.0.1:8443");
    EXPECT_EQ(std::string(config.getResultsPath().asciiStr()), "/customer-zone/automatic");
    EXPECT_EQ(std::string(config.getResultsCaFile().asciiStr()), "/etc/ca.pem");
    // An empty variable leaves the file's value.
    EXPECT_EQ(std::string(config.getForumUrl().value().asciiStr()), "https://forum.example/t/1");
    // A plain http address is accepted here, unlike for the results address.
    EXPECT_EQ(std::string(config.getFollowUpUrl().value().asciiStr()), "http://example.org/link/2014");
    EXPECT_EQ(std::string(config.getHelpDeskUrl().value().asciiStr()), "https://help.example/");
    EXPECT_EQ(std::string(config.getHelpDeskLabel().asciiStr()), "Our help desk");

    // The signature covers the text followed by the key.
    std::string const signedText = std::string("report text") + KEY;
    EXPECT_EQ(std::string(config.sign(String("report text")).asciiStr()), MD5(signedText).hexdigest());
}

TEST_F(ServicesConfigTest, ValuesThatDoNotFitAreDroppedWithoutShowingThem) {
    struct Case {
        Variables variables;
        bool canSubmit;
        char const* warnedSetting;
    };
    std::string const upperKey = "0123456789ABCDEF0123456789ABCDEF01234567";
    // The first six cases each spoil a results setting: plain http, a user name before the host,
    // an empty host, a space in the path, a key in capitals and a key of 41 digits. In the last
    // one only the forum address is bad, and submission stays on: a fault in one setting does not
    // switch off the others.
    Case const cases[] = {
        {{{"TESSRA_RESULTS_URL", "http://results.example/p"}, {"TESSRA_RESULTS_KEY", KEY}},
         false,
         "TESSRA_RESULTS_URL"},
        {{{"TESSRA_RESULTS_URL", "https://user@results.example/p"}, {"TESSRA_RESULTS_KEY", KEY}},
         false,
         "TESSRA_RESULTS_URL"},
        {{{"TESSRA_RESULTS_URL", "https:///p"}, {"TESSRA_RESULTS_KEY", KEY}}, false, "TESSRA_RESULTS_URL"},
        {{{"TESSRA_RESULTS_URL", "https://results.example/a b"}, {"TESSRA_RESULTS_KEY", KEY}},
         false,
         "TESSRA_RESULTS_URL"},
        {{{"TESSRA_RESULTS_URL", "https://results.example"}, {"TESSRA_RESULTS_KEY", upperKey}},
         false,
         "TESSRA_RESULTS_KEY"},
        {{{"TESSRA_RESULTS_URL", "https://results.example"}, {"TESSRA_RESULTS_KEY", std::string(KEY) + "8"}},
         false,
         "TESSRA_RESULTS_KEY"},
        {{{"TESSRA_RESULTS_URL", "https://results.example"},
          {"TESSRA_RESULTS_KEY", KEY},
          {"TESSRA_FORUM_URL", "javascript:x"}},
         true,
         "TESSRA_FORUM_URL"},
    };
    for (Case const& c : cases) {
        ServicesConfig const config(environmentOf(c.variables), missingFile());
        std::string const warnings = allWarnings(config);
        EXPECT_EQ(config.canSubmitResults(), c.canSubmit) << warnings;
        EXPECT_NE(warnings.find(c.warnedSetting), std::string::npos) << warnings;
        // The values that were accepted are looked for as well, so a warning about the key may not
        // quote the address either.
        for (auto const& [name, value] : c.variables) {
            EXPECT_EQ(warnings.find(value), std::string::npos) << "a warning shows the value of " << name;
        }
    }
    // Without a path the service's root is addressed.
    ServicesConfig const root(
        environmentOf({{"TESSRA_RESULTS_URL", "HTTPS://results.example"}, {"TESSRA_RESULTS_KEY", KEY}}), missingFile());
    // The scheme was given in capitals and still accepted, so its case does not matter.
    EXPECT_EQ(std::string(root.getResultsHost().asciiStr()), "results.example");
    EXPECT_EQ(std::string(root.getResultsPath().asciiStr()), "/");
}

// Where a results address or key is given but results cannot be submitted, one warning says why:
// each fault, named by where it was read, and what a submission needs; never a value. Nothing is
// said where submission is on or nothing of it is configured.
TEST_F(ServicesConfigTest, SubmissionThatStaysOffSaysWhyOnce) {
    std::string const needs = ". A submission needs an https:// address and a key of 40 lowercase hexadecimal digits.";
    // A fault in the file is reported with the file's path, so the expected text can only be put
    // together once the temporary folder exists.
    std::string const fileName = (folder.path() / "services.conf").string();
    // An empty file text means that no file is used, and an empty reason that nothing may be
    // reported.
    struct Case {
        char const* name;
        Variables variables;
        std::string file;
        std::string reason;
    };
    // Two faults share one warning, joined by a semicolon, with the address before the key. A half
    // that is missing altogether is reported by both names under which it could be set, the
    // variable and the file's setting.
    Case const cases[] = {
        {"an http address",
         {{"TESSRA_RESULTS_URL", "http://results.example/p"}, {"TESSRA_RESULTS_KEY", KEY}},
         "",
         "Result submission is off: TESSRA_RESULTS_URL is not an https:// address with a host" + needs},
        {"a key of capitals in the file",
         {{"TESSRA_RESULTS_URL", "https://results.example/p"}},
         "results.key = 0123456789ABCDEF0123456789ABCDEF01234567\n",
         "Result submission is off: results.key in '" + fileName + "' is not 40 lowercase hexadecimal digits" + needs},
        {"both wrong",
         {{"TESSRA_RESULTS_URL", "http://results.example/p"}, {"TESSRA_RESULTS_KEY", "secret"}},
         "",
         "Result submission is off: TESSRA_RESULTS_URL is not an https:// address with a host; TESSRA_RESULTS_KEY is "
         "not 40 lowercase hexadecimal digits" +
             needs},
        {"an address without a key",
         {{"TESSRA_RESULTS_URL", "https://results.example/p"}},
         "",
         "Result submission is off: no signing key is set (TESSRA_RESULTS_KEY or results.key)" + needs},
        {"a key without an address",
         {},
         "results.key = " + std::string(KEY) + "\n",
         "Result submission is off: no results address is set (TESSRA_RESULTS_URL or results.url)" + needs},
        {"nothing of it", {{"TESSRA_FORUM_URL", "https://forum.example/t/1"}}, "", ""},
        {"submission on", {{"TESSRA_RESULTS_URL", "https://results.example/p"}, {"TESSRA_RESULTS_KEY", KEY}}, "", ""},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        // A file written by an earlier case stays in the folder, so a case without file text must
        // point at the missing file; otherwise it would read the earlier case's key.
        ServicesConfig const config(environmentOf(test.variables),
                                    test.file.empty() ? missingFile() : writeFile(test.file));
        std::string const warnings = allWarnings(config);
        Optional<String> const& reason = config.getSubmissionOffReason();
        EXPECT_EQ(reason ? std::string(reason->asciiStr()) : std::string(), test.reason);
        // The reason and the only warning must be the same text; the line feed comes from
        // allWarnings.
        EXPECT_EQ(warnings, test.reason.empty() ? "" : test.reason + "\n");
        EXPECT_EQ(warnings.find(KEY), std::string::npos) << warnings;
        EXPECT_EQ(warnings.find("secret"), std::string::npos) << warnings;
        EXPECT_EQ(warnings.find("results.example"), std::string::npos) << warnings;
    }
}

TEST_F(ServicesConfigTest, AFileOthersMayWriteOrThatIsNoPlainFileIsIgnored) {
    // This text would switch submission on if it were read, so canSubmitResults being false shows
    // that the file was ignored.
    std::string const text = "results.url = https://results.example/p\nresults.key = " + std::string(KEY) + "\n";
    using std::filesystem::perms;
    // Either write bit is enough to have the file refused.
    for (perms const writable : {perms::group_write, perms::others_write}) {
        FilePath const file = writeFile(text, perms::owner_read | perms::owner_write | writable);
        ServicesConfig const config(environmentOf({}), file);
        EXPECT_FALSE(config.canSubmitResults());
        EXPECT_NE(allWarnings(config).find("others"), std::string::npos) << allWarnings(config);
    }

    // Written again with the default permissions, so that the target itself is acceptable and only
    // the symbolic link can be the reason for the refusal.
    writeFile(text);
    std::filesystem::create_symlink(folder.path() / "services.conf", folder.path() / "link.conf");
    ServicesConfig const linked(environmentOf({}), folder.filePath("link.conf"));
    EXPECT_FALSE(linked.canSubmitResults());
    EXPECT_EQ(linked.getWarnings().size(), 1);

    // The padding is a comment line that alone exceeds MAX_FILE_BYTES, so the size is the only
    // thing wrong with this file.
    FilePath const large = writeFile(text + "#" + std::string(ServicesConfig::MAX_FILE_BYTES, 'x') + "\n");
    ServicesConfig const tooLarge(environmentOf({}), large);
    EXPECT_FALSE(tooLarge.canSubmitResults());
    EXPECT_EQ(tooLarge.getWarnings().size(), 1);

    ServicesConfig const folderInstead(environmentOf({}), FilePath(String::fromUtf8(folder.path().string().c_str())));
    EXPECT_FALSE(folderInstead.canSubmitResults());
    EXPECT_EQ(folderInstead.getWarnings().size(), 1);
}

TEST_F(ServicesConfigTest, UnknownLinesAreReportedByNumberOnly) {
    FilePath const file = writeFile("results.url = https://results.example/p\n"
                                    "results.kee = " +
                                    std::string(KEY) + "\n" + std::string(KEY) + "\n");
    ServicesConfig const config(environmentOf({}), file);
    std::string const warnings = allWarnings(config);
    EXPECT_FALSE(config.canSubmitResults());
    EXPECT_NE(warnings.find("line 2"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("line 3"), std::string::npos) << warnings;
    EXPECT_EQ(warnings.find(KEY), std::string::npos) << warnings;
    EXPECT_EQ(warnings.find("kee"), std::string::npos) << warnings;
}

} // namespace
} // namespace Tessra
