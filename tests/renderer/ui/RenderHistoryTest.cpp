/*
 * Runs the snapshot history against real files in a temporary folder. addItem makes the history
 * folder, deletes old item files until they and an estimate for the new dump fit the size cap,
 * writes an EXR under a fresh number and lists it as an item; a failure comes back as a warning
 * text. The fixture pins the clock and the pass count, so file names are predictable, and records
 * the indices of removed items through a listener. Age is judged by file times, so the order in
 * which the tests create files matters.
 */
#include "renderer/ui/VfbWindow/RenderHistory.h"

#include "base/io/FileSystem.h"
#include "tests/renderer/frameBuffer/FrameBufferFixture.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FixedStats.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace Tessra {
namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);

namespace fs = std::filesystem;

// A live 64 x 64 frame buffer with one element (an estimate of 64 × 64 × 16 = 65,536 bytes), a
// store whose clock reads 14:05:09 and statistics with 27 passes, in a temporary working directory.
class RenderHistoryTest : public Testing::FrameBufferFixture {
protected:
    static constexpr std::int64_t ESTIMATE = 64 * 64 * 16;

    RenderHistoryTest() {
        setImageSize(64, 64);
        init({element("Albedo", "albedo")});
        passes.counters[Statistic::PASSES] = 27;
        store.localTime = [] {
            std::tm time{};
            time.tm_hour = 14;
            time.tm_min = 5;
            time.tm_sec = 9;
            return time;
        };
        store.setWorkingDirectory(folder.filePath(""));
        // The store gets only a weak pointer; the removalListener member keeps the callback alive.
        store.itemRemoved.add(WeakPtr<Function<void(int)>>(removalListener));
    }

    fs::path history() const { return folder.path() / "history"; }

    // A file of `size` bytes in the history folder; files are made a little apart so that their
    // status-change times order them.
    void putFile(char const* const name, std::int64_t const size) {
        fs::create_directories(history());
        std::ofstream(history() / name, std::ios::binary) << std::string(std::size_t(size), 'x');
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // addItem answers with a warning on failure and with nothing on success, hence the negation.
    bool add(int const capMb = 512) { return !store.addItem(&frameBuffer, passes, Bitmap<RgbBytes, false>(), capMb); }

    Testing::TemporaryFolder folder{"tessra-render-history"};
    Testing::FixedStats passes;
    RenderHistory store;
    std::vector<int> removed;
    // Declared last, so it is destroyed first: the callback is gone before the vector it writes to
    // and before the store that could call it.
    SharedPtr<Function<void(int)>> removalListener =
        makeWrapperFunctionPtr([this](int const index) { removed.push_back(index); });
};

TEST(RenderHistoryFolderTest, TheFolderFollowsTheWorkingDirectory) {
    // A lone slash puts nothing in front, so the folder is relative to the current one; the test
    // of the default directory relies on this.
    struct Case {
        char const* directory;
        char const* folder;
    } const cases[] = {{"/", "history/"}, {"/Users/me/renders", "/Users/me/renders/history/"}, {"", "/history/"}};
    for (Case const& c : cases) {
        RenderHistory store;
        store.setWorkingDirectory(FilePath(String(c.directory)));
        EXPECT_EQ(std::string(String::toNative(store.historyFolder().genericStr()).cStr()), c.folder) << c.directory;
    }
}

// The second product is exactly 10 × 2^32, so arithmetic in 32 bits would wrap to 0.
TEST(RenderHistoryFolderTest, TheEstimateCountsSixteenBytesPerPixelAndElement) {
    // 10 × 1920 × 1080 × 16.
    EXPECT_EQ(RenderHistory::estimateBytes(10, Pixel(1920, 1080)), 331'776'000);
    // Beyond 32 bits: 40 × 8192 × 8192 × 16.
    EXPECT_EQ(RenderHistory::estimateBytes(40, Pixel(8192, 8192)), 42'949'672'960);
}

TEST(RenderHistoryFolderTest, OnlyTheStoresOwnNamesAreItemFiles) {
    for (char const* const name : {"0000-14_05_pass27.exr", "12345-00_59_pass0.exr"}) {
        EXPECT_TRUE(RenderHistory::isItemFileName(String(name))) << name;
    }
    // These names mark the limits of the pattern: three digits instead of at least four, an
    // upper-case extension, a one-digit minute, no pass number, and text after the extension. The
    // trimming test expects the same distinction when it leaves a user's files alone.
    for (char const* const name :
         {"render.exr", "old.EXR", "notes.txt", "000-14_05_pass27.exr", "0000-14_05_pass27.EXR", "0000-14_5_pass27.exr",
          "0000-14_05_pass.exr", "0000-14_05_pass27.exr.bak"}) {
        EXPECT_FALSE(RenderHistory::isItemFileName(String(name))) << name;
    }
}

TEST_F(RenderHistoryTest, TheDefaultDirectoryWritesBelowTheCurrentFolder) {
    fs::path const previous = fs::current_path();
    fs::current_path(folder.path());
    store.setWorkingDirectory(FilePath(String("/")));
    bool const added = add();
    // Restored before the first assertion, because a failed ASSERT leaves the function and later
    // tests would then run in the temporary folder.
    fs::current_path(previous);
    ASSERT_TRUE(added);
    ASSERT_EQ(store.count(), 1);
    EXPECT_EQ(std::string(String::toNative(store.item(0)->getFilePath().genericStr()).cStr()),
              "history/0000-14_05_pass27.exr");
    EXPECT_TRUE(fs::exists(history() / "0000-14_05_pass27.exr"));
    EXPECT_EQ(std::string(String::toNative(store.item(0)->getName()).cStr()), " 14:05:09  |  27 passes");
}

// Numbers do not come from the item count. After 0000 and 0001 are added and 0000 is removed one
// item is left, so a count would give 0001 again; the store goes on to 2, finds that number taken
// on disk and uses 3.
TEST_F(RenderHistoryTest, NamesNeverCollideAfterARemovalOrWithAFileInTheWay) {
    ASSERT_TRUE(add());
    ASSERT_TRUE(add());
    EXPECT_TRUE(store.remove(0));
    // A leftover file holds the next number: it is skipped, not overwritten.
    putFile("0002-14_05_pass27.exr", 3);
    ASSERT_TRUE(add());
    ASSERT_EQ(store.count(), 2);
    EXPECT_EQ(store.item(0)->getFilePath().fileName(), String("0001-14_05_pass27.exr"));
    EXPECT_EQ(store.item(1)->getFilePath().fileName(), String("0003-14_05_pass27.exr"));
    EXPECT_EQ(fs::file_size(history() / "0002-14_05_pass27.exr"), 3u);
}

TEST_F(RenderHistoryTest, TrimmingDeletesTheOldestItemFilesUntilTheEstimateFits) {
    // 1 MB is 1,048,576 bytes here. In the equal case the files hold 817,504 + 100,000 + 65,536
    // bytes and the new dump is estimated at 65,536, which makes exactly 1,048,576. One byte more
    // deletes the oldest file and leaves 231,072.
    constexpr std::int64_t CAP = RenderHistory::BYTES_PER_MB;
    static_assert(512 * RenderHistory::BYTES_PER_MB == 536'870'912);
    struct Case {
        char const* name;
        std::int64_t oldest;
        std::int64_t middle;
        int survivors;
    } const cases[] = {
        // 400,000 + 400,000 + 65,536 + 65,536 fits: nothing is deleted.
        {"fits", 400'000, 400'000, 2},
        // Equal to the cap: nothing is deleted.
        {"equal", CAP - 2 * ESTIMATE - 100'000, 100'000, 2},
        // One byte over: the oldest goes, then it fits.
        {"one over", CAP - 2 * ESTIMATE - 100'000 + 1, 100'000, 1},
        // Even both leave it over the cap: both go, and the dump is written anyway.
        {"never fits", 2 * CAP, 2 * CAP, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Files of the preceding case would otherwise count towards the cap.
        fs::remove_all(history());
        putFile("0100-10_00_pass1.exr", c.oldest);
        putFile("0101-10_00_pass1.exr", c.middle);
        // The user's files: neither counted nor deleted.
        putFile("notes.txt", 5 * CAP);
        putFile("old.EXR", 5 * CAP);
        putFile("render.exr", 5 * CAP);
        putFile("0102-10_00_pass1.exr", ESTIMATE);
        ASSERT_TRUE(add(1));
        int survivors = 0;
        for (char const* const name : {"0100-10_00_pass1.exr", "0101-10_00_pass1.exr"}) {
            survivors += fs::exists(history() / name);
        }
        EXPECT_EQ(survivors, c.survivors);
        // The count alone would not show which file went; the survivor has to be the younger one.
        if (c.survivors == 1) {
            EXPECT_FALSE(fs::exists(history() / "0100-10_00_pass1.exr"));
        }
        for (char const* const name : {"notes.txt", "old.EXR", "render.exr"}) {
            EXPECT_TRUE(fs::exists(history() / name)) << name;
        }
        EXPECT_TRUE(
            fs::exists(fs::path(String::toNative(store.item(store.count() - 1)->getFilePath().genericStr()).cStr())));
        // Empties the list before the next round wipes the folder, so no item is left whose file
        // is gone.
        store.clear();
    }
}

TEST_F(RenderHistoryTest, TrimmingAnItemAnnouncesItsRemovalFirst) {
    ASSERT_TRUE(add());
    ASSERT_TRUE(add());
    removed.clear();
    // Padding that leaves the estimate one byte over a 1 MB cap until item 1's file is gone too.
    auto const newest = std::int64_t(fs::file_size(history() / "0001-14_05_pass27.exr"));
    // With a and n as the sizes of the two dumps, the sum is a + n + (cap − 65,536 − n + 1) +
    // 65,536 = cap + 1 + a. Deleting item 0 leaves cap + 1, still too much, so the next file goes
    // as well. Its item has moved up to index 0 by then, which is why 0 is reported twice.
    putFile("9000-10_00_pass1.exr", RenderHistory::BYTES_PER_MB - ESTIMATE - newest + 1);
    ASSERT_TRUE(add(1));
    // Item 0 is the oldest file, then item 1: both go (the padding file is newer).
    EXPECT_EQ(removed, (std::vector<int>{0, 0}));
    ASSERT_EQ(store.count(), 1);
    EXPECT_EQ(store.item(0)->getFilePath().fileName(), String("0002-14_05_pass27.exr"));
}

// Items go from the last to the first, so the indices still to come stay valid, and one missing
// file turns the answer to false without stopping the rest. The folder itself remains.
TEST_F(RenderHistoryTest, ClearAnswersFalseForAFileDeletedByHandAndDeletesTheRest) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(add());
    }
    fs::remove(history() / "0001-14_05_pass27.exr");
    removed.clear();
    EXPECT_FALSE(store.clear());
    EXPECT_EQ(removed, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(store.count(), 0);
    EXPECT_FALSE(fs::exists(history() / "0000-14_05_pass27.exr"));
    EXPECT_FALSE(fs::exists(history() / "0002-14_05_pass27.exr"));
    EXPECT_TRUE(fs::exists(history()));
}

TEST_F(RenderHistoryTest, AFolderThatCannotBeMadeAddsNothingAndNamesThePath) {
    putFile("blocker", 1);
    // The working directory is a regular file, so no folder can be made beneath it.
    store.setWorkingDirectory(FilePath(String::fromUtf8((history() / "blocker").string().c_str())));
    Optional<String> const warning = store.addItem(&frameBuffer, passes, Bitmap<RgbBytes, false>(), 512);
    ASSERT_TRUE(warning.hasValue());
    EXPECT_NE(std::string(String::toNative(warning.value()).cStr()).find("blocker/history/: Not a directory"),
              std::string::npos)
        << String::toNative(warning.value()).cStr();
    EXPECT_EQ(store.count(), 0);
}

// A full disk adds nothing, names the file and the cause, and leaves no file.
TEST_F(RenderHistoryTest, AFullDiskAddsNothingAndSaysWhy) {
    fs::create_directories(history());
    Optional<String> warning;
    {
        // The limit ends with the block, before the checks run. It caps the size of a file, which
        // is why the cause reads "File too large".
        Testing::FileSizeLimit const fullDisk(1024);
        warning = store.addItem(&frameBuffer, passes, Bitmap<RgbBytes, false>(), 512);
    }
    ASSERT_TRUE(warning.hasValue());
    std::string const text = String::toNative(warning.value()).cStr();
    // rfind from position 0 tests for a prefix. The path of the temporary folder in the middle
    // varies, so the start and the end of the message are checked apart.
    EXPECT_EQ(text.rfind("The render history could not save the snapshot: Cannot open/read/write file '", 0), 0u)
        << text;
    EXPECT_NE(text.find("/history/0000-14_05_pass27.exr': File too large"), std::string::npos) << text;
    EXPECT_EQ(store.count(), 0);
    EXPECT_TRUE(fs::is_empty(history()));
}

} // namespace
} // namespace Tessra
