/*
 * Tests how ImageTexture loads a picture, builds its mip levels and reports changes of its file.
 * Expected levels are computed here a second time from the noise function that filled the picture,
 * then compared byte by byte. A picture whose sides are not powers of two is first enlarged to
 * them, and level 1 averages that enlargement, while level 0 stays as loaded. The later tests
 * cover failed loads, which leave a message and no levels, and observers, which are told when
 * checkExternalModifications finds a new state of the file.
 */
#include "renderer/shaders/imageTexture/ImageTexture.h"

#include "base/io/Vfs.h"
#include "renderer/shaders/imageTexture/ImageTextureObserver.h"
#include "tests/renderer/shaders/imageTexture/TextureImages.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using namespace Testing;

// Registration has to happen before the tests run, which static initialisation guarantees.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

std::vector<Pixel> levelSizes(ImageTexture const& texture) {
    std::vector<Pixel> sizes;
    for (int i = 0; i < texture.levelCount(); ++i) {
        sizes.push_back(texture.level(i).resolution);
    }
    return sizes;
}

// A pseudo-random byte per pixel, so that misplaced taps show.
int noise(int x, int y) {
    // Coordinates are never negative here, so the remainder stays within 0 to 255 and fits a byte
    // unchanged. For example, noise(2, 1) is 74 + 101 + 14 = 189.
    return (x * 37 + y * 101 + x * y * 7) % 256;
}

struct ChainCase {
    int width;
    int height;
    std::vector<Pixel> sizes;
};

// After level 0 each side is half the enlarged side and stops at 1. 100 x 60 counts as 128 x 64,
// so level 1 is 64 x 32; 3 x 1 counts as 4 x 1, so level 1 is 2 x 1. In 1 x 256 only the height
// shrinks.
TEST(ImageTextureTest, ChainShapesFollowTheSizeRoundedUpToPowersOfTwo) {
    std::vector<ChainCase> const cases = {
        {1, 1, {{1, 1}}},
        {64, 64, {{64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
        {100, 60, {{100, 60}, {64, 32}, {32, 16}, {16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}}},
        {64, 48, {{64, 48}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
        {1, 256, {{1, 256}, {1, 128}, {1, 64}, {1, 32}, {1, 16}, {1, 8}, {1, 4}, {1, 2}, {1, 1}}},
        {3, 1, {{3, 1}, {2, 1}, {1, 1}}},
    };
    for (ChainCase const& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ImageTexture const texture = textureFrom(greyTga(c.width, c.height, noise), ImageFormat::TGA);
        ASSERT_TRUE(texture.isValid()) << utf8(texture.getLoadErrorMessage());
        EXPECT_EQ(texture.resolution(), Pixel(c.width, c.height));
        EXPECT_EQ(levelSizes(texture), c.sizes);
        for (int i = 0; i < texture.levelCount(); ++i) {
            Pixel const size = texture.level(i).resolution;
            // Grey pictures take one byte per pixel, so this also rules out padding between rows.
            EXPECT_EQ(texture.level(i).data.size(), std::int64_t(size.x) * size.y);
        }
    }
}

// The bilinear enlargement of a grey image to powers of two, rounded to bytes.
std::vector<int> enlarge(int width, int height, int toWidth, int toHeight) {
    std::vector<int> result;
    for (int y = 0; y < toHeight; ++y) {
        // Maps the centre of target row y to a source position measured from source centres. Going
        // from 60 to 64 rows, row 0 lands at 60 * 0.5 / 64 - 0.5 = -0.03125.
        float const sy = float(height) * ((float(y) + 0.5f) / float(toHeight)) - 0.5f;
        // Floor and not a plain cast: -0.03125 must give row -1 with fraction 0.96875, whereas a
        // cast would give row 0 and a negative fraction.
        int const y0 = int(std::floor(sy));
        float const fy = sy - float(y0);
        // Clamping repeats the edge rows. For y0 = -1 both taps become row 0, so the fraction no
        // longer matters.
        int const r0 = std::clamp(y0, 0, height - 1);
        int const r1 = std::clamp(y0 + 1, 0, height - 1);
        for (int x = 0; x < toWidth; ++x) {
            float const sx = float(width) * ((float(x) + 0.5f) / float(toWidth)) - 0.5f;
            int const x0 = int(std::floor(sx));
            float const fx = sx - float(x0);
            int const c0 = std::clamp(x0, 0, width - 1);
            int const c1 = std::clamp(x0 + 1, 0, width - 1);
            float const value = (1 - fx) * (1 - fy) * float(noise(c0, r0)) + fx * (1 - fy) * float(noise(c1, r0)) +
                                (1 - fx) * fy * float(noise(c0, r1)) + fx * fy * float(noise(c1, r1));
            // Rounded to a byte before any averaging, because the levels are made from the stored
            // enlargement. Rounding only at the end would give other values.
            result.push_back(int(std::round(value)));
        }
    }
    return result;
}

TEST(ImageTextureTest, LevelOneOfANonPowerOfTwoImageAveragesItsEnlargement) {
    ImageTexture const texture = textureFrom(greyTga(100, 60, noise), ImageFormat::TGA);
    ASSERT_TRUE(texture.isValid());
    // Level 0 keeps the image as loaded.
    for (int y = 0; y < 60; y += 7) {
        for (int x = 0; x < 100; x += 9) {
            ASSERT_EQ(levelByte(texture, 0, x, y), noise(x, y));
        }
    }
    // The enlargement is 128 wide, which is the row stride in the indices below. Texel (1, 1) of
    // level 1 averages the entries 258, 259, 386 and 387.
    std::vector<int> const enlarged = enlarge(100, 60, 128, 64);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            int const sum = enlarged[2 * y * 128 + 2 * x] + enlarged[2 * y * 128 + 2 * x + 1] +
                            enlarged[(2 * y + 1) * 128 + 2 * x] + enlarged[(2 * y + 1) * 128 + 2 * x + 1];
            // Integer division drops the remainder, as the texture does when it averages bytes.
            ASSERT_EQ(levelByte(texture, 1, x, y), sum / 4) << x << ", " << y;
        }
    }
}

TEST(ImageTextureTest, LevelsOfAPowerOfTwoImageAverageTwoByTwoBlocks) {
    ImageTexture const texture = textureFrom(greyTga(64, 64, noise), ImageFormat::TGA);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Both sides are powers of two already, so level 1 is built from the original pixels
            // with no enlargement between.
            int const sum = noise(2 * x, 2 * y) + noise(2 * x + 1, 2 * y) + noise(2 * x, 2 * y + 1) +
                            noise(2 * x + 1, 2 * y + 1);
            ASSERT_EQ(levelByte(texture, 1, x, y), sum / 4) << x << ", " << y;
        }
    }
    // Each level is made from the one before it.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Reads the stored bytes of level 1, which have already been truncated. Averaging the
            // matching 4 x 4 block of level 0 directly could give a larger value.
            int const sum = levelByte(texture, 1, 2 * x, 2 * y) + levelByte(texture, 1, 2 * x + 1, 2 * y) +
                            levelByte(texture, 1, 2 * x, 2 * y + 1) + levelByte(texture, 1, 2 * x + 1, 2 * y + 1);
            ASSERT_EQ(levelByte(texture, 2, x, y), sum / 4);
        }
    }
}

TEST(ImageTextureTest, AOneColumnImageAveragesItsColumnWithItself) {
    ImageTexture const texture = textureFrom(greyTga(1, 256, noise), ImageFormat::TGA);
    for (int y = 0; y < 128; ++y) {
        // With a single column, both horizontal taps read column 0. Each of the two rows therefore
        // counts twice in the average of four.
        ASSERT_EQ(levelByte(texture, 1, 0, y), (2 * noise(0, 2 * y) + 2 * noise(0, 2 * y + 1)) / 4);
    }
}

TEST(ImageTextureTest, EightBitLevelsTruncateAveragesAndRoundEnlargementsHalfAwayFromZero) {
    // 1, 1, 1, 2 average to 1.25, stored as 1.
    ImageTexture const averaged = textureFrom(tgaBytes(2, 2, 1, {1, 1, 1, 2}), ImageFormat::TGA);
    EXPECT_EQ(levelByte(averaged, 1, 0, 0), 1);

    // A 3-wide row is enlarged to 4: texel 1 of the enlargement is 0.375 p0 + 0.625 p1, and level 1
    // averages texels 0 (= p0) and 1.
    struct Case {
        int p0;
        int p1;
        int level1;
    };
    // The first two cases pin the rounding rule. With 130 and 126, cutting 127.5 to 127 would make
    // level 1 (130 + 127) / 2 = 128 and not 129. With 129 and 125, rounding 126.5 to the even 126
    // would give 127 and not 128. The third pixel has no influence on this texel.
    Case const cases[] = {
        {130, 126, 129}, // 127.5 becomes 128
        {129, 125, 128}, // 126.5 becomes 127
        {128, 128, 128},
    };
    for (Case const& c : cases) {
        ImageTexture const texture =
            textureFrom(tgaBytes(3, 1, 1, {std::uint8_t(c.p0), std::uint8_t(c.p1), 0}), ImageFormat::TGA);
        EXPECT_EQ(levelByte(texture, 1, 0, 0), c.level1) << c.p0 << ", " << c.p1;
    }
}

TEST(ImageTextureTest, ColourChannelsAreAveragedSeparately) {
    // The second pixel has alpha 0 but its colour counts in full: red is (10 + 20) / 2 = 15.
    // Colours are not weighted by alpha.
    ImageTexture const texture =
        textureFrom(tgaBytes(2, 1, 4, {10, 20, 30, 255, 20, 41, 0, 0}), ImageFormat::TGA);
    // The channel argument of levelByte is a byte offset within the pixel, so the checks below
    // depend on this format.
    ASSERT_EQ(texture.descriptor().pixelFormat, Image::PixelFormat::RGBA_8);
    EXPECT_EQ(levelByte(texture, 1, 0, 0, 0), 15);
    EXPECT_EQ(levelByte(texture, 1, 0, 0, 1), 30); // 30.5 truncated
    EXPECT_EQ(levelByte(texture, 1, 0, 0, 2), 15);
    EXPECT_EQ(levelByte(texture, 1, 0, 0, 3), 127); // 127.5 truncated
}

TEST(ImageTextureTest, RgbeLevelsAreAveragedInFloatAndEncodedBack) {
    // (128, 64, 0) at exponent 129 and black (exponent 0) average to half the first colour.
    ImageTexture const texture = textureFrom(hdrRow({{128, 64, 0, 129}, {200, 100, 50, 0}}), ImageFormat::HDR);
    ASSERT_TRUE(texture.isValid()) << utf8(texture.getLoadErrorMessage());
    ASSERT_EQ(texture.descriptor().pixelFormat, Image::PixelFormat::RGBE);
    // Halving a colour lowers the shared exponent from 129 to 128 and leaves the mantissas as they
    // were. The mantissas 200, 100, 50 of the second pixel have no effect at exponent 0.
    EXPECT_EQ(levelByte(texture, 1, 0, 0, 0), 128);
    EXPECT_EQ(levelByte(texture, 1, 0, 0, 1), 64);
    EXPECT_EQ(levelByte(texture, 1, 0, 0, 2), 0);
    EXPECT_EQ(levelByte(texture, 1, 0, 0, 3), 128);

    // Colours of at most 1e-32 encode to four zero bytes.
    ImageTexture const tiny = textureFrom(hdrRow({{255, 255, 255, 1}, {255, 0, 0, 1}}), ImageFormat::HDR);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(levelByte(tiny, 1, 0, 0, c), 0);
    }
}

TEST(ImageTextureTest, TheGammaTableLinearisesEightBitValues) {
    EXPECT_EQ(GAMMA_LUT[0], 0.0f);
    EXPECT_EQ(GAMMA_LUT[255], 1.0f);
    EXPECT_EQ(GAMMA_LUT[128], 0.21952f);
    for (int i = 1; i < 256; ++i) {
        ASSERT_GT(GAMMA_LUT[i], GAMMA_LUT[i - 1]);
        // The tolerance is half a unit of the fifth decimal, which leaves room for entries rounded
        // like the 0.21952 at 128.
        ASSERT_NEAR(GAMMA_LUT[i], std::pow(i / 255.0, 2.2), 5e-6);
    }
}

TEST(ImageTextureTest, FailedLoadsKeepTheirMessageAndHoldNoLevels) {
    TemporaryFolder const dir;
    writeBytes(dir.file("picture.xyz"), greyTga(2, 2, noise));
    // Three bytes are fewer than the 18 of a TGA header, so the file opens but cannot be decoded.
    writeBytes(dir.file("broken.tga"), Bytes{1, 2, 3});
    Io::SystemVfs const vfs;

    struct Case {
        std::string name;
        std::string message;
    };
    std::vector<Case> const cases = {
        {"picture.xyz", "Unrecognized bitmap format in filename \"" + dir.file("picture.xyz") + "\""},
        {"missing.tga", ""},
        {"broken.tga", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed load must not throw out of the constructor; it shows through isValid and the
        // message.
        ImageTexture const texture(dir.filePath(c.name), vfs);
        EXPECT_FALSE(texture.isValid());
        EXPECT_EQ(texture.levelCount(), 0);
        EXPECT_EQ(texture.resolution(), Pixel(0, 0));
        EXPECT_EQ(texture.fileName(), dir.filePath(c.name).text());
        std::string const message = utf8(texture.getLoadErrorMessage());
        // Where a case gives no text, any message will do, but there has to be one.
        if (c.message.empty()) {
            EXPECT_FALSE(message.empty());
        } else {
            EXPECT_EQ(message, c.message);
        }
    }

    ImageTexture const fromStream = textureFrom(Bytes{1, 2, 3}, ImageFormat::TGA);
    EXPECT_FALSE(fromStream.isValid());
    EXPECT_FALSE(utf8(fromStream.getLoadErrorMessage()).empty());
    // A texture made from a stream has no path, unlike the failed file textures above, which keep
    // theirs.
    EXPECT_EQ(fromStream.fileName().length(), 0);
}

TEST(ImageTextureTest, AFileTextureLoadsThroughTheFileSystemAndKeepsItsPath) {
    TemporaryFolder const dir;
    writeBytes(dir.file("grey.tga"), greyTga(5, 3, noise));
    ImageTexture const texture(dir.filePath("grey.tga"), Io::SystemVfs());
    ASSERT_TRUE(texture.isValid());
    EXPECT_EQ(texture.resolution(), Pixel(5, 3));
    EXPECT_EQ(texture.fileName(), dir.filePath("grey.tga").text());
    EXPECT_EQ(texture.getLoadErrorMessage().length(), 0);
    EXPECT_EQ(texture.storedGamma(), 1.0f);
    EXPECT_EQ(texture.gammaFactor(), 1.0f);
}

// Records the notifications it receives; optionally removes itself while being told.
class RecordingObserver : public Abstract::ImageTextureObserver {
public:
    RecordingObserver(std::vector<RecordingObserver*>& log, bool removeItself = false)
        : mLog(log), mRemoveItself(removeItself) {}

    void onFileChanged(ImageTexture const& texture) override {
        // The log is shared by all observers of a test, so it records the order across them and
        // not just a count for each.
        mLog.push_back(this);
        mTexture = &texture;
        if (mRemoveItself) {
            // Changes the observer list while the texture is going through it. The observers
            // behind this one must still be told, and the const texture has to allow the removal.
            texture.removeObserver(*this);
        }
    }

    ImageTexture const* told() const { return mTexture; }

private:
    std::vector<RecordingObserver*>& mLog;
    bool mRemoveItself;
    ImageTexture const* mTexture = nullptr;
};

// Each call moves the stamp on from its present value, so repeated calls give a different time
// every time.
void touch(std::string const& path, int secondsLater) {
    auto const time = std::filesystem::last_write_time(path);
    std::filesystem::last_write_time(path, time + std::chrono::seconds(secondsLater));
}

TEST(ImageTextureTest, AChangedFileTellsEachObserverOncePerChangeInOrder) {
    TemporaryFolder const dir;
    writeBytes(dir.file("watched.tga"), greyTga(2, 2, noise));
    // The file system is a temporary that is gone after this statement, so the checks below must
    // work without referring to it.
    ImageTexture texture(dir.filePath("watched.tga"), Io::SystemVfs());
    std::vector<RecordingObserver*> log;
    // The observers are declared after the texture and so destroyed before it, some while still
    // registered. The destructor of the texture must therefore not call them.
    RecordingObserver a(log);
    RecordingObserver b(log);
    RecordingObserver c(log);
    RecordingObserver selfRemoving(log, true);
    texture.addObserver(a);
    texture.addObserver(b);
    // Adding an observer twice gives two entries, not one: after the first is removed, a is still
    // told, now behind b.
    texture.addObserver(a);
    texture.addObserver(selfRemoving);
    texture.addObserver(c);
    texture.removeObserver(a); // the first entry only: b, a, selfRemoving, c remain
    RecordingObserver stranger(log);
    texture.removeObserver(stranger); // not in the list: ignored

    texture.checkExternalModifications();
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(texture.isModified());

    touch(dir.file("watched.tga"), 5);
    texture.checkExternalModifications();
    EXPECT_EQ(log, (std::vector<RecordingObserver*>{&b, &a, &selfRemoving, &c}));
    EXPECT_EQ(b.told(), &texture);
    EXPECT_TRUE(texture.isModified());
    // The texture is not reloaded in place.
    EXPECT_TRUE(texture.isValid());

    log.clear();
    // The new stamp was taken over by the previous check, so the same change is not reported
    // twice.
    texture.checkExternalModifications();
    EXPECT_TRUE(log.empty());

    touch(dir.file("watched.tga"), 5);
    texture.checkExternalModifications();
    // A second change is reported although the texture is already marked as modified. The observer
    // that removed itself is no longer told.
    EXPECT_EQ(log, (std::vector<RecordingObserver*>{&b, &a, &c}));
    EXPECT_TRUE(texture.isModified());
}

TEST(ImageTextureTest, DeletingTheFileCountsAsAChangeAndStreamTexturesNeverChange) {
    TemporaryFolder const dir;
    writeBytes(dir.file("gone.tga"), greyTga(2, 2, noise));
    ImageTexture texture(dir.filePath("gone.tga"), Io::SystemVfs());
    std::vector<RecordingObserver*> log;
    RecordingObserver observer(log);
    texture.addObserver(observer);
    std::filesystem::remove(dir.file("gone.tga"));
    texture.checkExternalModifications();
    EXPECT_EQ(log.size(), 1u);

    // The same observer is registered here while its log already holds one entry, so a
    // notification from the stream texture would raise the size to 2.
    ImageTexture fromStream = textureFrom(greyTga(2, 2, noise), ImageFormat::TGA);
    fromStream.addObserver(observer);
    fromStream.checkExternalModifications();
    EXPECT_EQ(log.size(), 1u);
    EXPECT_FALSE(fromStream.isModified());
}

} // namespace
} // namespace Tessra
