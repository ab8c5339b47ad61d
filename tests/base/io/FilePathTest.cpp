/*
 * Path handling is checked as text first and against the real file system afterwards. The text
 * tests join, split, compare and convert paths through tables of cases, with utf8 and path
 * translating between the program's strings and plain literals. The later tests build folders and
 * links in a scratch directory and briefly change the working directory or TMPDIR. Both belong to
 * the whole process, so these tests must not overlap with others in it.
 */
#include "base/io/FilePath.h"

#include "base/common/Exception.h"
#include "tests/base/system/ScopedEnvironment.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

using Tessra::FilePath;
using Tessra::String;

namespace {

// The path's text as UTF-8, for readable comparisons.
std::string utf8(String const& text) {
    // The converted text is a temporary that lives to the end of this statement, so it is copied
    // into the result here.
    return String::toNative(text).cStr();
}

FilePath path(std::string const& text) {
    return FilePath(String(text.c_str()));
}

} // namespace

TEST(FilePathTest, JoinDropsOneSeparatorAndNeverReplacesThePath) {
    struct Case {
        char const* left;
        char const* right;
        char const* joined;
    };
    // One leading separator of the right side is dropped, and a slash is added only if the left
    // side does not end in a separator. So "a//" and "//b" give "a//" + "/b". A backslash counts
    // as a separator and is kept as it is. If one side is empty, the other is returned unchanged.
    // An absolute right side is appended, unlike in std::filesystem, where it would replace the
    // left.
    Case const cases[] = {
        {"a", "b", "a/b"},        {"a/", "b", "a/b"},       {"a", "/b", "a/b"},     {"a/", "/b", "a/b"},
        {"a//", "//b", "a///b"},  {"", "b", "b"},           {"", "/b", "/b"},       {"a", "", "a"},
        {"a/", "", "a/"},         {"", "", ""},             {"x\\", "c", "x\\c"},   {"x\\y", "c", "x\\y/c"},
        {"a\\", "\\b", "a\\b"},   {"/abs", "/etc", "/abs/etc"}, {"a", "b/c", "a/b/c"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " / " + c.right);
        EXPECT_EQ(utf8((path(c.left) / String(c.right)).text()), c.joined);
        FilePath inPlace = path(c.left);
        // The in-place form takes a path where the operator above took a string, and must give the
        // same text.
        inPlace /= path(c.right);
        EXPECT_EQ(utf8(inPlace.text()), c.joined);
    }
}

TEST(FilePathTest, JoiningAPathOntoItselfDoublesIt) {
    FilePath p = path("a");
    // The right operand is the object being changed, so its text has to be read in full before the
    // left side is overwritten.
    p /= p;
    EXPECT_EQ(utf8(p.text()), "a/a");
    FilePath q = path("dir/");
    q /= q.text();
    EXPECT_EQ(utf8(q.text()), "dir/dir/");
}

TEST(FilePathTest, TakingApart) {
    struct Case {
        char const* text;
        char const* parent;
        char const* name;
        char const* nameWithoutExtension;
        char const* extension;
    };
    // The name starts after the last separator of either kind, and the extension after the last
    // dot inside that name, so the dot in "a.b/c" is ignored. A dot in first place starts no
    // extension: ".hidden" stays whole, while "..conf" splits at its second dot into "." and
    // "conf". The parent of "/a" is empty, not "/".
    Case const cases[] = {
        {"a/b/c", "a/b", "c", "c", ""},
        {"a/b/", "a/b", "", "", ""},
        {"a\\b/c", "a\\b", "c", "c", ""},
        {"a/b\\c", "a/b", "c", "c", ""},
        {"/a", "", "a", "a", ""},
        {"a", "", "a", "a", ""},
        {"", "", "", "", ""},
        {"dir/file.tar.gz", "dir", "file.tar.gz", "file.tar", "gz"},
        {"IMAGE.EXR", "", "IMAGE.EXR", "IMAGE", "EXR"},
        {"file.", "", "file.", "file", ""},
        {".hidden", "", ".hidden", ".hidden", ""},
        {"dir/.conf", "dir", ".conf", ".conf", ""},
        {"dir/..conf", "dir", "..conf", ".", "conf"},
        {"a.b/c", "a.b", "c", "c", ""},
        {"a.b\\c", "a.b", "c", "c", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        FilePath const p = path(c.text);
        EXPECT_EQ(utf8(p.parentDirectory()), c.parent);
        EXPECT_EQ(utf8(p.fileName(0)), c.name);
        // The argument 1 takes off one extension, so "file.tar.gz" keeps ".tar".
        EXPECT_EQ(utf8(p.fileName(1)), c.nameWithoutExtension);
        EXPECT_EQ(utf8(p.extension()), c.extension);
        // Splitting in one call must agree with the separate accessors.
        FilePath::Parts const parts = p.split(1);
        EXPECT_EQ(utf8(parts.directory), c.parent);
        EXPECT_EQ(utf8(parts.fileName), c.nameWithoutExtension);
        EXPECT_EQ(utf8(parts.extension), c.extension);
    }
}

TEST(FilePathTest, ComparisonIsExactAndOrderIsByCodeUnit) {
    // Equality compares the text alone: case, the kind of separator and a trailing separator all
    // make a difference, even where two paths name the same file.
    EXPECT_FALSE(path("A/b") == path("a/b"));
    EXPECT_FALSE(path("a/b") == path("a\\b"));
    EXPECT_FALSE(path("a/b") == path("a/b/"));
    EXPECT_TRUE(path("a/b") == path("a/b"));
    EXPECT_TRUE(FilePath() == path(""));

    struct Case {
        char const* less;
        char const* greater;
    };
    // A path that is the beginning of another sorts before it, and "B" (0x42) sorts before "b"
    // (0x62).
    Case const cases[] = {{"a/b", "a/b/c"}, {"a/B", "a/b"}, {"", "a"}, {"a/b", "a/c"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.less) + " < " + c.greater);
        EXPECT_TRUE(path(c.less) < path(c.greater));
        EXPECT_FALSE(path(c.greater) < path(c.less));
    }
    // Sorting and ordered containers need a strict order, in which no path is less than itself.
    EXPECT_FALSE(path("a") < path("a"));
}

TEST(FilePathTest, ConstructionKeepsTheTextAndMoveEmptiesTheSource) {
    String text("x\\.\\..//y/");
    FilePath const p(std::move(text));
    // Looking at the string after the move is intended: it must be left empty.
    EXPECT_EQ(text.length(), 0);
    EXPECT_EQ(utf8(p.text()), "x\\.\\..//y/");

    FilePath cleared = path("a/b");
    cleared.clear();
    EXPECT_TRUE(cleared.isEmpty());
}

TEST(FilePathTest, NativeAndPlatformForms) {
    FilePath const p = path("x\\y/c");
    EXPECT_EQ(utf8(p.nativeStr()), "x/y/c");
    EXPECT_EQ(utf8(p.genericStr()), "x/y/c");
    EXPECT_STREQ(p.platformStr().cStr(), "x/y/c");

    String::CharArray<char> const empty = FilePath().platformStr();
    // For an empty path the raw pointer is null, while cStr still gives a valid empty string to
    // pass to a system call.
    EXPECT_EQ(empty.get(), nullptr);
    EXPECT_STREQ(empty.cStr(), "");

    // U+00E9 and U+20AC go to the system as UTF-8.
    wchar_t const accented[] = {L'd', 0xE9, L'/', 0x20AC, 0};
    String::CharArray<char> const bytes = FilePath(String(accented)).platformStr();
    EXPECT_STREQ(bytes.cStr(), "d\xC3\xA9/\xE2\x82\xAC");
    // The count includes the terminating zero: 1 + 2 + 1 + 3 bytes of text and one more.
    EXPECT_EQ(bytes.count(), 8);
}

TEST(FilePathTest, FileAccessExceptionShowsTheGenericPathInQuotes) {
    // The message shows forward slashes although the path was given with backslashes.
    Tessra::Exception const e = Tessra::Exception::fileAccess(path("dir\\sub\\file.txt"));
    EXPECT_STREQ(e.what(), "Cannot open/read/write file 'dir/sub/file.txt'");
}

TEST(FilePathTest, NormalizedResolvesLinksDotsAndRelativePaths) {
    Tessra::Testing::TemporaryFolder const scratch;
    ASSERT_EQ(::mkdir(scratch.file("real").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(scratch.file("real/sub").c_str(), 0777), 0);
    ASSERT_EQ(::symlink(scratch.file("real").c_str(), scratch.file("link").c_str()), 0);

    // Links, "..", "." and the trailing separator all disappear. Comparing with the scratch path
    // works only if that path contains no links itself.
    EXPECT_EQ(utf8(path(scratch.file("link/sub/../sub/./")).normalized().text()), scratch.file("real/sub"));
    EXPECT_EQ(utf8(path(scratch.file("real//sub")).normalized().text()), scratch.file("real/sub"));
    // A path that does not exist gives an empty result instead of an exception, so callers have to
    // test for it.
    EXPECT_TRUE(path(scratch.file("missing/x")).normalized().isEmpty());
    EXPECT_TRUE(FilePath().normalized().isEmpty());

    // With a null buffer getcwd allocates the text itself, which is why it is freed below. The old
    // directory is restored before the comparison.
    char* const previous = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(scratch.file("real").c_str()), 0);
    std::string const relative = utf8(path("sub").normalized().text());
    ASSERT_EQ(::chdir(previous), 0);
    ::free(previous);
    EXPECT_EQ(relative, scratch.file("real/sub"));
}

TEST(FilePathTest, TemporaryDirectoryFollowsTmpdirAndFallsBackToTmp) {
    Tessra::Testing::TemporaryFolder const scratch;
    ASSERT_EQ(::symlink(scratch.path().c_str(), scratch.file("alias").c_str()), 0);
    // On some systems /tmp is itself a link, so the expected fallback is resolved in the same way.
    char* const tmp = ::realpath("/tmp", nullptr);
    std::string const resolvedTmp = tmp;
    ::free(tmp);

    struct Case {
        char const* name;
        std::string tmpdir; // "-" leaves TMPDIR unset
        std::string expected;
    };
    Case const cases[] = {
        {"set, trailing separator and link resolved", scratch.file("alias/"), scratch.path().string()},
        {"unset", "-", resolvedTmp},
        {"empty", "", resolvedTmp},
        {"missing folder", scratch.file("missing"), resolvedTmp},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A null value leaves the variable unset, while an empty string sets it to nothing. The
        // two are separate cases with the same fallback.
        Tessra::Testing::ScopedEnvironment const environment("TMPDIR", c.tmpdir == "-" ? nullptr : c.tmpdir.c_str());
        EXPECT_EQ(utf8(FilePath::getTemporaryDirectoryPath().text()), c.expected);
    }
}

TEST(FilePathTest, ApplicationDataFolderLiesInTheResolvedHome) {
    std::string const appData = utf8(FilePath::getApplicationDataPath().text());
    std::string const suffix = "/.tessrarenderer";
    // Stops the test here if the path is too short, since the unsigned subtraction below would
    // wrap around.
    ASSERT_GT(appData.size(), suffix.size());
    EXPECT_EQ(appData.substr(appData.size() - suffix.size()), suffix);
    EXPECT_EQ(appData[0], '/');
    struct stat status;
    // Only the part before the suffix has to exist; the data folder itself need not have been
    // created yet.
    EXPECT_EQ(::stat(appData.substr(0, appData.size() - suffix.size()).c_str(), &status), 0);
}
