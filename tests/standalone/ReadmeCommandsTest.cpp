#include "tests/support/ExpectedText.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TextLines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using Testing::ProgramResult;

// The README's command lines name the programs in the Release tree, from the top folder of the source
// tree; here they run from the tree the tests were built in.
constexpr char const* README_TREE = "build/release/";
// The settings list pads a setting's type word to this width before its name.
constexpr std::size_t TYPE_COLUMN = 7;

// The text of README.md, beside the tests folder.
std::string readme() {
    return Testing::expectedText("../README.md");
}

// The lines of the README's code blocks: those indented by four blanks after a blank line or
// another such line, the indentation taken off.
std::vector<std::string> codeLines(std::string const& text) {
    constexpr std::size_t CODE_INDENT = 4;
    std::vector<std::string> code;
    bool afterBlankOrCode = true;
    for (std::string const& line : Testing::linesOf(text)) {
        bool const isCode = afterBlankOrCode && line.rfind(std::string(CODE_INDENT, ' '), 0) == 0;
        if (isCode) {
            code.push_back(line.substr(CODE_INDENT));
        }
        afterBlankOrCode = isCode || line.empty();
    }
    return code;
}

// The README's command lines that start the renderer, but for distributed rendering, which needs
// slave servers.
std::vector<std::string> rendererCommands(std::string const& text) {
    std::vector<std::string> commands;
    for (std::string const& line : codeLines(text)) {
        if (line.find("TessraStandalone") != std::string::npos && line.find(" -dr") == std::string::npos) {
            commands.push_back(line);
        }
    }
    return commands;
}

// The line with the README's tree replaced by the one the tests were built in.
std::string inThisTree(std::string line) {
    std::string const tree =
        std::filesystem::path(TESSRA_STANDALONE_PROGRAM).parent_path().parent_path().string() + "/";
    for (std::size_t at = line.find(README_TREE); at != std::string::npos;
         at = line.find(README_TREE, at + tree.size())) {
        line.replace(at, std::string(README_TREE).size(), tree);
    }
    return line;
}

// Runs a command line with the shell in `folder`, as a user without a display would.
ProgramResult runLine(std::string const& line, std::filesystem::path const& folder) {
    return Testing::runProgram("/bin/sh", {"-c", inThisTree(line)}, folder.string(),
                               {"DISPLAY=", "LC_ALL=C", "HOME=" + folder.string()});
}

// Whether the file starts as its extension's format does.
bool isInFormatOfItsName(std::filesystem::path const& path) {
    static std::map<std::string, std::string> const SIGNATURES = {
        {".png", "\x89PNG\r\n\x1a\n"},
        {".jpg", "\xFF\xD8\xFF"},
        {".jpeg", "\xFF\xD8\xFF"},
        {".exr", "\x76\x2F\x31\x01"},
        {".tif", "II*"},
        {".tiff", "II*"},
        {".bmp", "BM"},
        {".gif", "GIF8"},
    };
    auto const signature = SIGNATURES.find(path.extension().string());
    return signature != SIGNATURES.end() && Testing::readFile(path).rfind(signature->second, 0) == 0;
}

// The word after `option` in a command line.
std::string valueOf(std::string const& line, std::string const& option) {
    std::smatch match;
    return std::regex_search(line, match, std::regex(" " + option + " ([^ ]+)")) ? match[1].str() : std::string();
}

int countOf(std::string const& text, std::string const& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Whether the text holds the option as a word of its own: "-c" is not in "-confHelp" nor "-o" in
// "-oAR".
bool holdsOption(std::string const& text, std::string const& option) {
    return std::regex_search(text, std::regex("(^|[^-A-Za-z0-9])" + option + "($|[^A-Za-z0-9])"));
}

// What the README says of the log: the file each run appends to in the current folder and the line
// each run's part starts with, from its sentence "appends to `<file>` in the current folder,
// starting with a line `<line>`"; empty when it says no such thing.
struct ReadmeLog {
    std::string file;
    std::string runStart;
};

ReadmeLog logSaidBy(std::string const& text) {
    std::smatch match;
    std::regex const sentence(
        "appends\\s+to\\s+`([^`]+)`\\s+in\\s+the\\s+current\\s+folder,\\s+starting\\s+with\\s+a\\s+line\\s+`([^`]+)`");
    return std::regex_search(text, match, sentence) ? ReadmeLog{match[1].str(), match[2].str()} : ReadmeLog{};
}

// The options the README says a command lists: the `-words` of its paragraph from
// "`TessraStandalone <command>`" on.
std::vector<std::string> optionsSaidListedBy(std::string const& text, std::string const& command) {
    std::size_t const start = text.find("`TessraStandalone " + command + "`");
    std::size_t const end = text.find("\n\n", start);
    std::string const paragraph = start == std::string::npos ? std::string() : text.substr(start, end - start);
    std::vector<std::string> options;
    std::regex const option("`(-[A-Za-z]+)");
    for (std::sregex_iterator match(paragraph.begin(), paragraph.end(), option), last; match != last; ++match) {
        options.push_back((*match)[1].str());
    }
    return options;
}

// README.md's command lines, each run as its reader would run it, in a folder of its own, and what
// the README says of each checked: so that an edit of the README or of a program that makes one of
// its claims false fails here.
class ReadmeCommandsTest : public ::testing::Test {
protected:
    // The README's first command line that holds `part` and `also`; a failure when there is none.
    std::string commandWith(std::string const& part, std::string const& also = "") const {
        for (std::string const& command : mCommands) {
            if (command.find(part) != std::string::npos && command.find(also) != std::string::npos) {
                return command;
            }
        }
        ADD_FAILURE() << "README.md shows no command line with '" << part << "' and '" << also << "'";
        return {};
    }

    std::string const mReadme = readme();
    std::vector<std::string> const mCommands = rendererCommands(mReadme);
    Testing::TemporaryFolder const mFolder{"tessra-readme"};
};

// The render of the sample scene saves the image in the format its name gives, exits with 0 and
// appends to the log the README names, in the current folder, after the line it names; the same line
// with a scene that is missing exits with 1 and an error, which the log keeps after that line too.
TEST_F(ReadmeCommandsTest, TheRenderOfTheSampleSceneSavesItsImageAndAppendsToTheLog) {
    std::string const render = commandWith(" -o ");
    std::string const image = valueOf(render, "-o");
    ASSERT_FALSE(image.empty()) << render;
    ReadmeLog const said = logSaidBy(mReadme);
    ASSERT_FALSE(said.file.empty()) << "README.md no longer says which file each run appends to";
    std::string const earlier = "a line of an earlier run\n";
    Testing::writeFile(mFolder.path() / said.file, earlier);

    ProgramResult const result = runLine(render, mFolder.path());
    EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
    EXPECT_TRUE(isInFormatOfItsName(mFolder.path() / image)) << image;
    std::string const log = Testing::readFile(mFolder.path() / said.file);
    EXPECT_EQ(log.rfind(earlier + said.runStart + "\n", 0), 0u) << log;
    EXPECT_EQ(countOf(log, said.runStart), 1) << log;

    std::string const missingScene =
        std::regex_replace(render, std::regex("TessraStandalone [^ ]+"), "TessraStandalone missing.scn",
                           std::regex_constants::format_first_only);
    ProgramResult const failed = runLine(missingScene, mFolder.path());
    EXPECT_EQ(failed.exitCode, 1) << failed.standardOutput << failed.standardError;
    std::size_t const error = failed.standardError.find("ERROR: ");
    ASSERT_NE(error, std::string::npos) << failed.standardError;
    std::string const both = Testing::readFile(mFolder.path() / said.file);
    EXPECT_EQ(both, log + said.runStart + "\n" + failed.standardError.substr(error)) << both;
}

// The help lists each option the README says it lists, and the settings list each setting of the
// README's settings lines, with its type.
TEST_F(ReadmeCommandsTest, TheHelpAndTheSettingsListHoldWhatTheReadmeSays) {
    ProgramResult const help = runLine(commandWith(" /help"), mFolder.path());
    EXPECT_EQ(help.exitCode, 0);
    std::vector<std::string> const options = optionsSaidListedBy(mReadme, "/help");
    EXPECT_FALSE(options.empty()) << "README.md says of no option that /help lists it";
    for (std::string const& option : options) {
        EXPECT_TRUE(holdsOption(help.standardOutput, option)) << option;
    }

    ProgramResult const settings = runLine(commandWith(" -confHelp"), mFolder.path());
    EXPECT_EQ(settings.exitCode, 0);
    std::regex const settingLine("(int|float|bool|vec3|string) ([A-Za-z.]+) = .*");
    int shown = 0;
    for (std::string const& line : codeLines(mReadme)) {
        std::smatch match;
        if (std::regex_match(line, match, settingLine)) {
            ++shown;
            std::string const listed =
                match[1].str() + std::string(TYPE_COLUMN - match[1].length(), ' ') + match[2].str() + "  (";
            EXPECT_NE(settings.standardOutput.find(listed), std::string::npos) << line;
        }
    }
    EXPECT_GT(shown, 0) << "README.md shows no settings line";
    EXPECT_NE(settings.standardOutput.find("int    image.width  ("), std::string::npos);
}

// The material preview saves the swatch the request names and writes one "." for it; a whole
// material library instead of its definitions is refused with exit code 1, and so is input that
// ends before its first request.
TEST_F(ReadmeCommandsTest, TheMaterialPreviewSavesTheSwatchAndRefusesAWholeLibrary) {
    std::string const preview = commandWith(" -mtlPreview", "printf ");
    std::smatch request;
    ASSERT_TRUE(
        std::regex_search(preview, request, std::regex("printf '[^ ]+ [0-9]+ [0-9]+ ([^\\\\]+)\\\\n(<.*>)\\\\0'")))
        << preview;
    std::string const swatch = request[1].str();
    std::string const definitions = request[2].str();

    ProgramResult const result = runLine(preview, mFolder.path());
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, ".");
    EXPECT_TRUE(isInFormatOfItsName(mFolder.path() / swatch)) << swatch;

    std::filesystem::remove(mFolder.path() / swatch);
    std::string wholeLibrary = preview;
    wholeLibrary.replace(wholeLibrary.find(definitions), definitions.size(), "<mtlLib>" + definitions + "</mtlLib>");
    ProgramResult const refused = runLine(wholeLibrary, mFolder.path());
    EXPECT_EQ(refused.exitCode, 1) << refused.standardError;
    EXPECT_EQ(refused.standardOutput, "");
    EXPECT_FALSE(std::filesystem::exists(mFolder.path() / swatch));

    ProgramResult const empty = runLine(commandWith(" -mtlPreview", "< /dev/null"), mFolder.path());
    EXPECT_EQ(empty.exitCode, 1) << empty.standardError;
    EXPECT_EQ(empty.standardOutput, "");
    EXPECT_NE(empty.standardError.find("ERROR: "), std::string::npos) << empty.standardError;
}

} // namespace
} // namespace Tessra
