/*
 * Checks which dialogs the file selection functions open and which commands are run to open
 * addresses, files and folders. For dialogs, a modal hook records what would be shown and answers
 * Cancel, so nothing waits for a user. For commands, the fixture replaces the library's runner
 * with recordCommand, which stores the words in gRun and returns a preset answer. The last test
 * puts the real runner back and logs the arguments through scripts found first on PATH. The
 * recording state is global and therefore reset before each fixture test.
 */
#include "base/ui/GUIUtils.h"
#include "tests/base/system/ScopedEnvironment.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ShellQuoted.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/UiTesting.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>

using namespace Tessra;
using Testing::readFile;
using Testing::ScopedEnvironment;
using Testing::shellQuoted;
using Testing::TemporaryFolder;
using Testing::writeFile;

namespace {

// Created during static initialisation so that it is registered before the tests run; GoogleTest
// deletes it.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

using Command = std::vector<std::string>;

// What the dialogs showed, answered with Cancel.
class CancellingHook : public wxModalDialogHook {
public:
    // One record per dialog. A dialog of another kind leaves both flags false and fills in just
    // the style.
    struct Seen {
        bool fileDialog = false;
        bool dirDialog = false;
        std::string directory;
        std::string fileName;
        std::string wildcard;
        std::string message;
        long style = 0;
    };

    // The hook works from construction until the base class destructor unregisters it, so a local
    // object covers exactly its own scope.
    CancellingHook() { Register(); }

    std::vector<Seen> seen;

protected:
    // Returning anything but wxID_NONE keeps the dialog from being shown and becomes the result of
    // ShowModal, so the caller sees a cancelled dialog at once.
    int Enter(wxDialog* const dialog) override {
        Seen entry;
        if (auto* const file = dynamic_cast<wxFileDialog*>(dialog)) {
            entry.fileDialog = true;
            entry.directory = file->GetDirectory().utf8_string();
            // A dialog of several files has no single file name.
            if (!file->HasFlag(wxFD_MULTIPLE)) {
                // The qualified call bypasses virtual dispatch and reads the name stored in the
                // base class, not what a native chooser that was never shown would report.
                entry.fileName = file->wxFileDialogBase::GetFilename().utf8_string();
            }
            entry.wildcard = file->GetWildcard().utf8_string();
            entry.message = file->GetMessage().utf8_string();
        } else if (auto* const folder = dynamic_cast<wxDirDialog*>(dialog)) {
            entry.dirDialog = true;
            entry.message = folder->GetMessage().utf8_string();
        }
        entry.style = dialog->GetWindowStyleFlag();
        seen.push_back(entry);
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

// The commands the library would have run, and the answer each gets.
std::vector<Command> gRun;
// The answer for every program but dbus-send, which has its own below, so a test can let the file
// manager refuse while the fallback succeeds.
bool gAnswer = true;
bool gBusAnswer = true;

// Stands in for the real runner and starts nothing. The command must have at least one word, since
// the first one selects the answer.
bool recordCommand(Array<String> const& command) {
    Command words;
    for (String const& word : command) {
        words.emplace_back(String::toNative(word).cStr());
    }
    gRun.push_back(words);
    return words.front() == "dbus-send" ? gBusAnswer : gAnswer;
}

// Swaps in the recording runner for one test and restores the earlier one afterwards, also when an
// assertion fails. The scratch folder is a member, so each test gets its own.
class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        gRun.clear();
        gAnswer = true;
        gBusAnswer = true;
        previous = Utils::setCommandRunner(&recordCommand);
    }
    void TearDown() override { Utils::setCommandRunner(previous); }

    Utils::CommandRunner previous = nullptr;
    TemporaryFolder scratch;
};

// Any failure of stat counts as absent, not just a missing entry.
bool exists(std::string const& path) {
    struct stat status = {};
    return ::stat(path.c_str(), &status) == 0;
}

} // namespace

TEST(FileDialogsTest, TheSaveDialogStartsFromTheDefaultPathsParts) {
    REQUIRE_WINDOWS();
    CancellingHook hook;
    EXPECT_TRUE(
        Utils::filenameSaveDlg(Handle<wxWindow*>(), "", FileSelect::OVERWRITE_PROMPT, FilePath("a/b/c.png")).isEmpty());
    EXPECT_TRUE(
        Utils::filenameSaveDlg(Handle<wxWindow*>(), "Images|*.png;*.exr", Flags<FileSelect>(), FilePath("c.png"))
            .isEmpty());
    EXPECT_TRUE(Utils::filenameSaveDlg(Handle<wxWindow*>(), "", Flags<FileSelect>(), FilePath("x\\y/z.tif")).isEmpty());
    // Fatal, because the records are indexed below.
    ASSERT_EQ(hook.seen.size(), 3u);
    CancellingHook::Seen const& first = hook.seen[0];
    EXPECT_TRUE(first.fileDialog);
    EXPECT_EQ(first.directory, "a/b");
    EXPECT_EQ(first.fileName, "c.png");
    // The extension becomes the filter when no filter is given.
    EXPECT_EQ(first.wildcard, "*.png");
    EXPECT_EQ(first.message, "Select file");
    EXPECT_NE(first.style & wxFD_SAVE, 0);
    EXPECT_NE(first.style & wxFD_OVERWRITE_PROMPT, 0);

    // A default path without a separator is all file name and leaves the directory empty.
    EXPECT_EQ(hook.seen[1].directory, "");
    EXPECT_EQ(hook.seen[1].fileName, "c.png");
    EXPECT_EQ(hook.seen[1].wildcard, "Images|*.png;*.exr");
    EXPECT_EQ(hook.seen[1].style & wxFD_OVERWRITE_PROMPT, 0);
    // The later of the two separators splits.
    EXPECT_EQ(hook.seen[2].directory, "x\\y");
    EXPECT_EQ(hook.seen[2].fileName, "z.tif");
}

TEST(FileDialogsTest, OpenFolderAndMultipleFileDialogsGiveNothingWhenCancelled) {
    REQUIRE_WINDOWS();
    CancellingHook hook;
    EXPECT_TRUE(
        Utils::filenameOpenDlg(Handle<wxWindow*>(), "Scenes|*.scn", FilePath("/tmp/s.scn"), "Open a scene").isEmpty());
    EXPECT_TRUE(Utils::dirSelectDlg(Handle<wxWindow*>(), "Pick a folder", FilePath("/tmp")).isEmpty());
    // Cancelling gives an empty list here, where the single-file functions give an empty path.
    EXPECT_EQ(Utils::multiFilenameOpenDlg(Handle<wxWindow*>(), "All|*", FilePath("/tmp")).size(), 0);
    ASSERT_EQ(hook.seen.size(), 3u);
    EXPECT_EQ(hook.seen[0].message, "Open a scene");
    EXPECT_EQ(hook.seen[0].directory, "/tmp");
    EXPECT_NE(hook.seen[0].style & wxFD_OPEN, 0);
    EXPECT_NE(hook.seen[0].style & wxFD_FILE_MUST_EXIST, 0);
    EXPECT_TRUE(hook.seen[1].dirDialog);
    // The toolkit hands the folder dialog's start folder to the native chooser and keeps no copy.
    EXPECT_EQ(hook.seen[1].message, "Pick a folder");
    EXPECT_EQ(hook.seen[2].message, "Select file(s)");
    EXPECT_NE(hook.seen[2].style & wxFD_MULTIPLE, 0);
}

// Runs only in a child process started without a display by the test below.
TEST(FileDialogsHeadlessTest, DISABLED_ReturnNothingAtOnce) {
    EXPECT_TRUE(Utils::filenameSaveDlg(Handle<wxWindow*>(), "", Flags<FileSelect>(), FilePath("a/b.png")).isEmpty());
    EXPECT_TRUE(Utils::filenameOpenDlg(Handle<wxWindow*>(), "", FilePath("a/b.png"), "m").isEmpty());
    EXPECT_TRUE(Utils::dirSelectDlg(Handle<wxWindow*>(), "m", FilePath("/tmp")).isEmpty());
    EXPECT_EQ(Utils::multiFilenameOpenDlg(Handle<wxWindow*>(), "", FilePath("/tmp")).size(), 0);
}

TEST(FileDialogsTest, WithoutADisplayTheyReturnNothingAtOnce) {
    Testing::ChildResult const child =
        Testing::runTestsInChild("FileDialogsHeadlessTest.DISABLED_ReturnNothingAtOnce", {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(child.exitCode, 0) << child.standardError;
}

TEST_F(LaunchTest, OnlyWebAddressesOpenInTheBrowser) {
    struct Case {
        char const* url;
        bool opened;
    };
    // The scheme is matched without regard to case, and the address is passed on as written. It
    // must stand at the very start: a leading dash, as in the last case, could be taken for an
    // option by the program.
    Case const cases[] = {
        {"https://example.org/x?y=1", true},
        {"HTTP://EXAMPLE.ORG", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"", false},
        {"ftp://example.org", false},
        {"-https://x", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.url);
        gRun.clear();
        EXPECT_EQ(Utils::openInBrowser(c.url), c.opened);
        if (c.opened) {
            // The address has to arrive as a single word of its own, right after the program name.
            ASSERT_EQ(gRun.size(), 1u);
            EXPECT_EQ(gRun[0], (Command{"xdg-open", c.url}));
        } else {
            EXPECT_TRUE(gRun.empty());
        }
    }
    // A failure of the runner must come through as the function's result.
    gAnswer = false;
    EXPECT_FALSE(Utils::openInBrowser("https://example.org"));
}

TEST_F(LaunchTest, FilesAndFoldersOpenAsPercentEncodedFileAddresses) {
    // The name mixes a space, shell characters, a percent sign and a letter that takes two bytes
    // in UTF-8. Encoding works byte by byte: the space becomes %20, the percent sign %25 and the
    // two bytes %C3%A9, while letters and the dot stay.
    std::string const name = "a b;$(x)%\xC3\xA9.txt";
    writeFile(scratch.file(name), "text");
    EXPECT_TRUE(Utils::openFileUi(FilePath(String::fromUtf8(scratch.file(name).c_str()))));
    EXPECT_TRUE(Utils::openFolderUi(FilePath(String::fromUtf8(scratch.path().c_str()))));
    ASSERT_EQ(gRun.size(), 2u);
    // The scratch path is inserted as it is, so this expectation relies on that path having no
    // characters that need encoding.
    EXPECT_EQ(gRun[0], (Command{"xdg-open", "file://" + scratch.path().string() + "/a%20b%3B%24%28x%29%25%C3%A9.txt"}));
    EXPECT_EQ(gRun[1], (Command{"xdg-open", "file://" + scratch.path().string()}));

    gRun.clear();
    // A missing file and an empty folder path are refused before any command is built.
    EXPECT_FALSE(Utils::openFileUi(FilePath(String::fromUtf8(scratch.file("missing").c_str()))));
    EXPECT_FALSE(Utils::openFolderUi(FilePath("")));
    EXPECT_TRUE(gRun.empty());
}

TEST_F(LaunchTest, OpenFileInFolderAsksTheFileManagerThenFallsBackToTheFolder) {
    writeFile(scratch.file("shown.png"), "x");
    FilePath const file(String::fromUtf8(scratch.file("shown.png").c_str()));
    std::string const url = "file://" + scratch.path().string() + "/shown.png";
    {
        ScopedEnvironment const bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/test-bus");
        EXPECT_TRUE(Utils::openFileInFolder(file));
        ASSERT_EQ(gRun.size(), 1u);
        Command const& call = gRun[0];
        // Must be fatal: the indexes below subtract from an unsigned size and would wrap around
        // for a shorter command.
        ASSERT_GE(call.size(), 3u);
        EXPECT_EQ(call[0], "dbus-send");
        EXPECT_EQ(call[1], "--bus=unix:path=/run/test-bus");
        // Counted from the end, so that options between the bus address and the method name can
        // vary. The method's two arguments follow it: the array of addresses and an empty startup
        // id.
        EXPECT_EQ(call[call.size() - 3], "org.freedesktop.FileManager1.ShowItems");
        EXPECT_EQ(call[call.size() - 2], "array:string:" + url);
        EXPECT_EQ(call.back(), "string:");

        // The file manager refuses: the folder opens instead.
        gRun.clear();
        // Only dbus-send fails now, so two commands are expected: the refused call at index 0 and
        // the folder at index 1.
        gBusAnswer = false;
        EXPECT_TRUE(Utils::openFileInFolder(file));
        ASSERT_EQ(gRun.size(), 2u);
        EXPECT_EQ(gRun[1], (Command{"xdg-open", "file://" + scratch.path().string()}));
    }
    {
        // No session bus is known: none is started, the folder opens.
        ScopedEnvironment const bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
        // The scratch folder holds no bus socket, so a bus of the real session cannot be found
        // through the runtime folder either.
        ScopedEnvironment const runtime("XDG_RUNTIME_DIR", scratch.path().c_str());
        gRun.clear();
        EXPECT_TRUE(Utils::openFileInFolder(file));
        EXPECT_EQ(gRun, (std::vector<Command>{{"xdg-open", "file://" + scratch.path().string()}}));
    }
    gRun.clear();
    // A missing file does not fall back to its folder, although that folder exists.
    EXPECT_FALSE(Utils::openFileInFolder(FilePath(String::fromUtf8(scratch.file("missing.png").c_str()))));
    EXPECT_TRUE(gRun.empty());
}

TEST_F(LaunchTest, NoPathTextReachesACommandInterpreter) {
    // The real runner, with stand-ins for the desktop's programs that log their arguments.
    Utils::setCommandRunner(nullptr);
    // Kept apart from the scratch folder, so that PATH can later point to a folder without an
    // xdg-open.
    TemporaryFolder const bin;
    std::string const log = scratch.file("log");
    for (char const* const program : {"xdg-open", "dbus-send"}) {
        std::string const script = bin.file(program);
        // Each call appends one line to the log with every argument in its own brackets, so a path
        // split into several words would show as extra pairs. The exit status comes from
        // STAND_IN_STATUS and is 0 when that is unset.
        writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> " + shellQuoted(log) +
                              "\necho >> " + shellQuoted(log) + "\nexit ${STAND_IN_STATUS:-0}\n");
        ::chmod(script.c_str(), 0700);
    }
    ScopedEnvironment const path("PATH", (bin.path().string() + ":/usr/bin:/bin").c_str());
    ScopedEnvironment const bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedEnvironment const runtime("XDG_RUNTIME_DIR", scratch.path().c_str());
    // Each name would create X if a shell interpreted it: as a second command, or through either
    // form of command substitution.
    for (char const* const name : {"a; touch X", "$(touch X)", "`touch X`"}) {
        SCOPED_TRACE(name);
        writeFile(scratch.file(name), "x");
        FilePath const file(String::fromUtf8(scratch.file(name).c_str()));
        EXPECT_TRUE(Utils::openFileUi(file));
        EXPECT_TRUE(Utils::openFileInFolder(file));
    }
    EXPECT_FALSE(exists(scratch.file("X")));
    // A relative X would land in the current folder of the process, so that is checked as well.
    EXPECT_FALSE(exists("X"));
    std::string const scratchUrl = "file://" + scratch.path().string();
    // Two lines per name: the encoded file from openFileUi, then the plain folder from
    // openFileInFolder. With no bus known the second goes straight to the folder, so dbus-send
    // leaves no line.
    EXPECT_EQ(readFile(log), "[" + scratchUrl + "/a%3B%20touch%20X]\n[" + scratchUrl + "]\n[" + scratchUrl +
                                 "/%24%28touch%20X%29]\n[" + scratchUrl + "]\n[" + scratchUrl + "/%60touch%20X%60]\n[" +
                                 scratchUrl + "]\n");

    // A failing opener answers false; a missing one too.
    ScopedEnvironment const failing("STAND_IN_STATUS", "3");
    EXPECT_FALSE(Utils::openInBrowser("https://example.org"));
    // The scratch folder holds the log and the test files but no xdg-open, so the program cannot
    // be started at all.
    ScopedEnvironment const nothing("PATH", scratch.path().c_str());
    EXPECT_FALSE(Utils::openInBrowser("https://example.org"));
}
