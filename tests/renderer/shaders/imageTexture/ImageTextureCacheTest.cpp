/*
 * Tests a cache that turns a path and a file system into a shared ImageTexture. The tests write
 * small grey TGA pictures into a temporary folder, request them through the static
 * ImageTextureCache::get and tell a cache hit from a new load by comparing addresses. Files are
 * changed by rewriting them or moving their time stamp, and textures still held learn of it when
 * checkExternalModifications runs. The check switch is static and outlives a test, so the fixture
 * puts it back.
 */
#include "renderer/shaders/imageTexture/ImageTextureCache.h"

#include "base/common/Exception.h"
#include "base/io/Vfs.h"
#include "renderer/shaders/imageTexture/ImageTextureObserver.h"
#include "tests/renderer/shaders/imageTexture/TextureImages.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace Tessra {
namespace {

using namespace Testing;

// The initialiser registers the environment before main runs the tests. GoogleTest takes ownership
// of the object and deletes it.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

Bytes greyPicture(int width, int height) {
    return greyTga(width, height, [](int x, int y) { return x + y; });
}

// Adds to the stamp the file already has instead of using the current time, so the change shows
// without waiting, even where stamps are coarse. The file must exist, or last_write_time throws.
void touch(std::string const& path) {
    auto const time = std::filesystem::last_write_time(path);
    std::filesystem::last_write_time(path, time + std::chrono::seconds(5));
}

// The plain file system without file ids: it names none (0) or cannot give one (throws).
class AnonymousVfs : public Io::Abstract::VirtualFileSystem {
public:
    explicit AnonymousVfs(bool throws) : mThrows(throws) {}

    AutoPtr<Io::SeekableBinaryInputStream> openForReading(FilePath const& path) const override {
        return mFiles.openForReading(path);
    }
    bool fileExists(FilePath const& path) const override { return mFiles.fileExists(path); }
    // Both outcomes must send the cache to its path key. Opening and existence checks go to the
    // real files, so the missing id is the one difference from SystemVfs.
    std::uint64_t fileId(FilePath const&) const override {
        if (mThrows) {
            throw Exception(String("no ids here"));
        }
        return 0;
    }

private:
    Io::SystemVfs mFiles;
    bool mThrows;
};

class CountingObserver : public Abstract::ImageTextureObserver {
public:
    void onFileChanged(ImageTexture const& texture) override {
        ++mCalls;
        // Keeps the bare address for comparison; it does not keep the texture alive.
        mLast = &texture;
    }
    int calls() const { return mCalls; }
    ImageTexture const* last() const { return mLast; }

private:
    int mCalls = 0;
    ImageTexture const* mLast = nullptr;
};

class ImageTextureCacheTest : public ::testing::Test {
protected:
    // Runs even when an assertion ends a test early, so a switched-off check cannot leak into the
    // next test.
    void TearDown() override { ImageTextureCache::setFileModificationCheckEnabled(true); }

    TemporaryFolder mDir;
    Io::SystemVfs mVfs;
};

TEST_F(ImageTextureCacheTest, PathsToOneFileShareOneTexture) {
    writeBytes(mDir.file("original.tga"), greyPicture(4, 2));
    // A hard link is a second name for the same file, so the two paths differ as text while the
    // file system sees one file.
    std::filesystem::create_hard_link(mDir.file("original.tga"), mDir.file("link.tga"));

    SharedPtr<ImageTexture> const first = ImageTextureCache::get(mDir.filePath("link.tga"), mVfs);
    SharedPtr<ImageTexture> const second = ImageTextureCache::get(mDir.filePath("original.tga"), mVfs);
    SharedPtr<ImageTexture> const third = ImageTextureCache::get(mDir.filePath("link.tga"), mVfs);
    ASSERT_TRUE(first->isValid());
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first.get(), third.get());
    // The texture keeps the path of the request that loaded it; the later request for original.tga
    // does not rename it.
    EXPECT_EQ(first->fileName(), mDir.filePath("link.tga").text());
}

TEST_F(ImageTextureCacheTest, AChangedFileIsToldOnceAndLoadedAgainOnTheNextRequest) {
    writeBytes(mDir.file("changing.tga"), greyPicture(4, 2));
    SharedPtr<ImageTexture> const old = ImageTextureCache::get(mDir.filePath("changing.tga"), mVfs);
    CountingObserver first;
    CountingObserver second;
    old->addObserver(first);
    old->addObserver(second);

    // A pass over an untouched file must neither notify nor drop the entry.
    ImageTextureCache::checkExternalModifications();
    EXPECT_EQ(first.calls(), 0);
    EXPECT_EQ(ImageTextureCache::get(mDir.filePath("changing.tga"), mVfs).get(), old.get());

    writeBytes(mDir.file("changing.tga"), greyPicture(8, 8));
    // The rewrite may fall within the same clock tick as the first write, so the stamp is moved
    // explicitly.
    touch(mDir.file("changing.tga"));
    ImageTextureCache::checkExternalModifications();
    // The second pass sees the same stamp as the first and must stay silent, hence one call per
    // observer below.
    ImageTextureCache::checkExternalModifications();
    EXPECT_EQ(first.calls(), 1);
    EXPECT_EQ(second.calls(), 1);
    EXPECT_EQ(first.last(), old.get());
    EXPECT_TRUE(old->isModified());

    SharedPtr<ImageTexture> const fresh = ImageTextureCache::get(mDir.filePath("changing.tga"), mVfs);
    EXPECT_NE(fresh.get(), old.get());
    EXPECT_EQ(fresh->resolution(), Pixel(8, 8));
    EXPECT_FALSE(fresh->isModified());
    // The holder keeps the old texture, unchanged.
    EXPECT_EQ(old->resolution(), Pixel(4, 2));
    // The fresh texture has taken over the entry although the old one is still alive.
    EXPECT_EQ(ImageTextureCache::get(mDir.filePath("changing.tga"), mVfs).get(), fresh.get());
}

TEST_F(ImageTextureCacheTest, ATextureNobodyHoldsIsLoadedAgain) {
    writeBytes(mDir.file("released.tga"), greyPicture(4, 2));
    // The shared pointer returned by get is a temporary that dies with this statement. The weak
    // pointer can only be empty afterwards if the cache itself does not own the texture.
    WeakPtr<ImageTexture> released = ImageTextureCache::get(mDir.filePath("released.tga"), mVfs);
    EXPECT_FALSE(released.lock());
    // Rewritten in place: same file, new contents, and no check pass in between.
    writeBytes(mDir.file("released.tga"), greyPicture(2, 2));
    EXPECT_EQ(ImageTextureCache::get(mDir.filePath("released.tga"), mVfs)->resolution(), Pixel(2, 2));
}

TEST_F(ImageTextureCacheTest, WithTheCheckSwitchedOffChangesGoUnnoticed) {
    writeBytes(mDir.file("unwatched.tga"), greyPicture(4, 2));
    SharedPtr<ImageTexture> const texture = ImageTextureCache::get(mDir.filePath("unwatched.tga"), mVfs);
    CountingObserver observer;
    texture->addObserver(observer);

    ImageTextureCache::setFileModificationCheckEnabled(false);
    EXPECT_FALSE(ImageTextureCache::isFileModificationCheckEnabled());
    touch(mDir.file("unwatched.tga"));
    ImageTextureCache::checkExternalModifications();
    EXPECT_EQ(observer.calls(), 0);
    // The touched file still gives the held texture, because get relies on the check and does not
    // look for changes itself while it is off.
    EXPECT_EQ(ImageTextureCache::get(mDir.filePath("unwatched.tga"), mVfs).get(), texture.get());

    ImageTextureCache::setFileModificationCheckEnabled(true);
    ImageTextureCache::checkExternalModifications();
    // The change made while the check was off is found now, so the skipped pass must not have
    // recorded the new stamp.
    EXPECT_EQ(observer.calls(), 1);
}

TEST_F(ImageTextureCacheTest, FailedTexturesAreSharedUntilTheirFileChanges) {
    // The bytes are a readable TGA picture; the name alone makes this load fail.
    writeBytes(mDir.file("picture.psd"), greyPicture(4, 2));
    SharedPtr<ImageTexture> const unknown = ImageTextureCache::get(mDir.filePath("picture.psd"), mVfs);
    EXPECT_FALSE(unknown->isValid());
    EXPECT_EQ(utf8(unknown->getLoadErrorMessage()),
              "Unrecognized bitmap format in filename \"" + mDir.file("picture.psd") + "\"");

    SharedPtr<ImageTexture> const missing = ImageTextureCache::get(mDir.filePath("later.tga"), mVfs);
    EXPECT_FALSE(missing->isValid());
    // A failed load is cached like a good one: while it is held, asking again does not try the
    // file again.
    EXPECT_EQ(ImageTextureCache::get(mDir.filePath("later.tga"), mVfs).get(), missing.get());

    writeBytes(mDir.file("later.tga"), greyPicture(4, 2));
    // No touch is needed here, since a file that appears where there was none already counts as a
    // change.
    ImageTextureCache::checkExternalModifications();
    EXPECT_TRUE(missing->isModified());
    SharedPtr<ImageTexture> const found = ImageTextureCache::get(mDir.filePath("later.tga"), mVfs);
    EXPECT_TRUE(found->isValid());
}

TEST_F(ImageTextureCacheTest, FileSystemsWithoutIdsKeyFilesByPath) {
    writeBytes(mDir.file("shared.tga"), greyPicture(4, 2));
    AnonymousVfs const withoutIds(false);
    AnonymousVfs const throwing(true);

    SharedPtr<ImageTexture> const byId = ImageTextureCache::get(mDir.filePath("shared.tga"), mVfs);
    SharedPtr<ImageTexture> const byPath = ImageTextureCache::get(mDir.filePath("shared.tga"), withoutIds);
    // A different file system object from withoutIds, yet the same texture is expected: the path
    // key does not include the file system.
    SharedPtr<ImageTexture> const byPathAgain = ImageTextureCache::get(mDir.filePath("shared.tga"), throwing);
    ASSERT_TRUE(byPath->isValid());
    // The id key and the path key are separate entries, so one file can have two textures at once.
    EXPECT_NE(byId.get(), byPath.get());
    EXPECT_EQ(byPath.get(), byPathAgain.get());

    // Files keyed by path are watched too.
    CountingObserver observer;
    byPath->addObserver(observer);
    touch(mDir.file("shared.tga"));
    ImageTextureCache::checkExternalModifications();
    EXPECT_EQ(observer.calls(), 1);
    EXPECT_NE(ImageTextureCache::get(mDir.filePath("shared.tga"), withoutIds).get(), byPath.get());
}

// Asks the cache for the changed file from inside the notification.
class ReloadingObserver : public Abstract::ImageTextureObserver {
public:
    // The path is copied but the file system is held by reference, so it must outlive the
    // observer.
    ReloadingObserver(FilePath const& path, Io::Abstract::VirtualFileSystem const& vfs) : mPath(path), mVfs(vfs) {}
    // Enters the cache again while checkExternalModifications is still notifying. The old texture
    // must already count as modified by then, or get would hand it back.
    void onFileChanged(ImageTexture const&) override { mReloaded = ImageTextureCache::get(mPath, mVfs); }
    SharedPtr<ImageTexture> const& reloaded() const { return mReloaded; }

private:
    FilePath mPath;
    Io::Abstract::VirtualFileSystem const& mVfs;
    SharedPtr<ImageTexture> mReloaded;
};

TEST_F(ImageTextureCacheTest, AnObserverMayAskTheCacheForTheChangedFile) {
    writeBytes(mDir.file("observed.tga"), greyPicture(4, 2));
    SharedPtr<ImageTexture> const old = ImageTextureCache::get(mDir.filePath("observed.tga"), mVfs);
    ReloadingObserver observer(mDir.filePath("observed.tga"), mVfs);
    old->addObserver(observer);
    // Only the stamp moves and the pixels stay the same, so the reload shows in the address and
    // not in the contents.
    touch(mDir.file("observed.tga"));
    ImageTextureCache::checkExternalModifications();
    ASSERT_TRUE(observer.reloaded());
    EXPECT_NE(observer.reloaded().get(), old.get());
    EXPECT_TRUE(observer.reloaded()->isValid());
}

TEST_F(ImageTextureCacheTest, ConcurrentRequestsForOneFileShareOneLoad) {
    writeBytes(mDir.file("busy.tga"), greyPicture(300, 200));
    writeBytes(mDir.file("other.tga"), greyPicture(200, 300));
    constexpr int THREADS = 8;
    // Sized before the threads start: each thread then writes its own element, with no
    // reallocation and no lock.
    std::vector<SharedPtr<ImageTexture>> results(THREADS);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        // The index is captured by value because the loop changes it while threads run.
        threads.emplace_back([this, i, &results] {
            results[i] = ImageTextureCache::get(mDir.filePath(i % 2 == 0 ? "busy.tga" : "other.tga"), mVfs);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < THREADS; ++i) {
        ASSERT_TRUE(results[i]->isValid());
        // Even slots asked for busy.tga and odd ones for other.tga, so slot 5 is compared with
        // slot 1. Slots 0 and 1 are compared with themselves.
        EXPECT_EQ(results[i].get(), results[i % 2].get());
    }
    EXPECT_NE(results[0].get(), results[1].get());
}

} // namespace
} // namespace Tessra
