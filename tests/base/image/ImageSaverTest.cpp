#include "base/image/ImageSaver.h"
#include "base/common/Exception.h"
#include "base/image/Image.h"
#include "base/io/FilePath.h"
#include "tests/base/image/ImageFiles.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/FunctionBitmap.h"
#include "tests/support/HeldFile.h"
#include "tests/support/OnAnotherThread.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using PixelFormat = Image::PixelFormat;

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

using Testing::FunctionBitmap;

FunctionBitmap uniform(Float4 const value, Pixel const size = Pixel(1, 1)) {
    return FunctionBitmap(size, [value](Pixel) { return value; });
}

class ImageSaverTest : public ::testing::Test {
protected:
    Testing::TemporaryFolder mFolder;
};

TEST_F(ImageSaverTest, PngBytesFollowGammaClampingAndAlphaRules) {
    struct Case {
        float color;
        float alpha;
        bool linear;
        std::uint8_t colorByte;
        std::uint8_t alphaByte;
    };
    float const nan = std::nanf("");
    Case const cases[] = {
        {0.5f, 1.0f, true, 186, 255}, {0.5f, 1.0f, false, 128, 255}, {0.5f, 0.5f, false, 128, 127},
        {0.5f, 0.5f, true, 186, 127}, {1.7f, 1.5f, true, 255, 255},  {1.7f, 1.5f, false, 255, 255},
        {-0.3f, -0.2f, true, 0, 0},   {-0.3f, -0.2f, false, 0, 0},   {nan, nan, false, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.color << " alpha " << c.alpha << " linear " << c.linear);
        FilePath const path = mFolder.filePath("value.png");
        FunctionBitmap bitmap = uniform(Float4(c.color, c.color, 0.0f, c.alpha));
        saveImage(path, bitmap, c.linear, ImageFormat::FROM_FILE_NAME);
        Image const image(path, ImageFormat::FROM_FILE_NAME);
        // An opaque picture may be stored without its alpha channel.
        PixelFormat const format = image.descriptor().pixelFormat;
        ASSERT_TRUE(format == PixelFormat::RGBA_8 || (format == PixelFormat::RGB_8 && c.alphaByte == 255)) << int(format);
        std::uint8_t const* const pixel = image.data().data();
        EXPECT_EQ(pixel[0], c.colorByte);
        EXPECT_EQ(pixel[2], 0);
        EXPECT_EQ(format == PixelFormat::RGBA_8 ? pixel[3] : 255, c.alphaByte);
    }
}

TEST_F(ImageSaverTest, AlphaOnlyWhereTheFormatCarriesIt) {
    struct Case {
        char const* name;
        bool alpha;
    };
    for (Case const c : {Case{"a.png", true}, Case{"a.tga", true}, Case{"a.tiff", true}, Case{"a.jpg", false},
                         Case{"a.bmp", false}, Case{"a.gif", false}}) {
        SCOPED_TRACE(c.name);
        FilePath const path = mFolder.filePath(c.name);
        // The top-left 8 x 8 block red, everything else blue, half transparent; blocks of 8 keep
        // JPEG's blocks apart.
        FunctionBitmap bitmap(Pixel(16, 16), [](Pixel const p) {
            return p.x < 8 && p.y < 8 ? Float4(1, 0, 0, 0.5f) : Float4(0, 0, 0.6f, 0.5f);
        });
        saveImage(path, bitmap, false, ImageFormat::FROM_FILE_NAME);
        Image const image(path, ImageFormat::FROM_FILE_NAME);
        EXPECT_EQ(image.descriptor().pixelFormat == PixelFormat::RGBA_8, c.alpha);
        // Row height - 1 is the top.
        Float4 const topLeft = image.getRgba(0, 15);
        EXPECT_GT(topLeft[0], 0.8f);
        EXPECT_LT(topLeft[2], 0.1f);
        Float4 const topRight = image.getRgba(15, 15);
        EXPECT_LT(topRight[0], 0.1f);
        EXPECT_GT(topRight[2], 0.2f);
    }
}

TEST_F(ImageSaverTest, ExrSaveThenLoadReturnsTheFloats) {
    FilePath const path = mFolder.filePath("render.exr");
    FunctionBitmap bitmap(Pixel(3, 2), [](Pixel const p) {
        return Float4(0.25f * float(p.x), 100.0f, -2.5f + float(p.y), p.x == 2 ? 0.5f : 1.0f);
    });
    saveImage(path, bitmap, true, ImageFormat::EXR);
    Image const image(path, ImageFormat::FROM_FILE_NAME);
    ASSERT_EQ(image.descriptor().pixelFormat, PixelFormat::RGBA_FLOAT);
    ASSERT_EQ(image.descriptor().width, 3);
    ASSERT_EQ(image.descriptor().height, 2);
    for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 2; ++y) {
            float alpha = 0.0f;
            Float4 const expected = bitmap.getPixel(Pixel(x, y), alpha);
            // Picture row y is image row 1 - y.
            Float4 const actual = image.getRgba(x, 1 - y);
            for (int lane = 0; lane < 3; ++lane) {
                EXPECT_FLOAT_EQ(actual[lane], expected[lane]) << x << "," << y << " lane " << lane;
            }
            EXPECT_EQ(actual[3], alpha);
        }
    }
}

TEST_F(ImageSaverTest, ExrStoresLinearPremultipliedValues) {
    struct Case {
        Float4 input;
        float stored;
    };
    Case const cases[] = {
        {Float4(0.5f, 0, 0, 0.5f), float(std::pow(0.5, double(2.2f))) * 0.5f},
        {Float4(-0.5f, 0, 0, 1.0f), -float(std::pow(0.5, double(2.2f)))},
        {Float4(0.5f, 0, 0, 0.0f), float(std::pow(0.5, double(2.2f)))},
        {Float4(0.5f, 0, 0, 1e-7f), float(std::pow(0.5, double(2.2f)))},
    };
    for (Case const& c : cases) {
        FilePath const path = mFolder.filePath("display.exr");
        FunctionBitmap bitmap = uniform(c.input);
        saveImage(path, bitmap, false, ImageFormat::FROM_FILE_NAME);
        Image const image(path, ImageFormat::EXR);
        // The reader divides by alpha again; undo that to see the stored value.
        auto const* const pixel = reinterpret_cast<Image::PixelRgba<float> const*>(image.data().data());
        float const stored = pixel->a > 1e-6f ? pixel->r * pixel->a : pixel->r;
        EXPECT_NEAR(stored, c.stored, 1e-6f) << c.input[0] << " alpha " << c.input[3];
        EXPECT_EQ(pixel->a, c.input[3]);
    }
}

TEST_F(ImageSaverTest, UnwritableRequestsFail) {
    FunctionBitmap bitmap = uniform(Float4(1, 1, 1, 1));
    EXPECT_THROW(saveImage(mFolder.filePath("a.pict"), bitmap, false, ImageFormat::FROM_FILE_NAME), Exception);
    // HDR, which is read but never written, is refused naming the file and what to save instead,
    // whether the name or the caller gives the format; nothing is left behind.
    struct HdrRequest {
        char const* name;
        ImageFormat format;
    };
    for (HdrRequest const& request :
         {HdrRequest{"a.hdr", ImageFormat::FROM_FILE_NAME}, HdrRequest{"a.PIC", ImageFormat::FROM_FILE_NAME},
          HdrRequest{"a.png", ImageFormat::HDR}}) {
        std::string const path = (mFolder.path() / request.name).string();
        EXPECT_EQ(Testing::messageOf([&] { saveImage(mFolder.filePath(request.name), bitmap, false, request.format); }),
                  "Images cannot be saved as HDR: '" + path + "'; save floating-point images as EXR");
    }
    EXPECT_TRUE(std::filesystem::is_empty(mFolder.path()));
    FunctionBitmap empty = uniform(Float4(1, 1, 1, 1), Pixel(0, 0));
    for (char const* const name : {"empty.png", "empty.exr"}) {
        EXPECT_THROW(saveImage(mFolder.filePath(name), empty, false, ImageFormat::FROM_FILE_NAME), Exception) << name;
    }
    EXPECT_THROW(saveImage(mFolder.filePath("missing/folder/a.png"), bitmap, false, ImageFormat::PNG), Exception);
    EXPECT_THROW(saveImage(mFolder.filePath("missing/folder/a.exr"), bitmap, false, ImageFormat::EXR), Exception);
}

// The entries of the folder that a failed save could have left: temporary files.
std::vector<std::string> temporaryFilesIn(std::filesystem::path const& folder) {
    std::vector<std::string> found;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().string().find(".tmp") != std::string::npos) {
            found.push_back(entry.path().filename().string());
        }
    }
    return found;
}

// A save that fails part-way (here the picture itself throws) leaves the previous image as it was
// and no temporary file beside it.
TEST_F(ImageSaverTest, TheTargetIsReplacedOnlyByACompleteImage) {
    std::string const previous = "the previous image";
    FunctionBitmap failing(Pixel(4, 4), [](Pixel const position) -> Float4 {
        if (position.y == 2) {
            throw Exception(String("the picture could not be read"));
        }
        return Float4(1, 1, 1, 1);
    });
    for (char const* const name : {"kept.png", "kept.exr", "kept.tif"}) {
        SCOPED_TRACE(name);
        Testing::writeFile(mFolder.file(name), previous);
        EXPECT_THROW(saveImage(mFolder.filePath(name), failing, false, ImageFormat::FROM_FILE_NAME), Exception);
        EXPECT_EQ(Testing::readFile(mFolder.file(name)), previous);
    }
    EXPECT_EQ(temporaryFilesIn(mFolder.path()), std::vector<std::string>());
}

// Every format on a full disk: the save fails with the target's name and the system's reason, and
// the previous image stays whole. Noise does not compress, so every encoder's output is far larger
// than the disk's room.
TEST_F(ImageSaverTest, AFullDiskFailsEveryFormatAndKeepsThePreviousImage) {
    constexpr rlim_t ROOM = 4096;
    FunctionBitmap noise(Pixel(128, 128), [](Pixel const p) {
        auto const hash = [](unsigned v) { return float((v * 2654435761u) >> 8) / float(1u << 24); };
        unsigned const index = unsigned(p.y * 128 + p.x);
        return Float4(hash(index), hash(index + 77777u), hash(index + 99991u), 1.0f);
    });
    std::string const previous = "the previous image";
    for (char const* const name : {"full.png", "full.jpg", "full.tif", "full.tga", "full.bmp", "full.gif", "full.exr"}) {
        SCOPED_TRACE(name);
        Testing::writeFile(mFolder.file(name), previous);
        std::string message;
        {
            Testing::FileSizeLimit const fullDisk(ROOM);
            try {
                saveImage(mFolder.filePath(name), noise, false, ImageFormat::FROM_FILE_NAME);
            } catch (Exception const& error) {
                message = error.what();
            }
        }
        EXPECT_NE(message.find("'" + mFolder.file(name) + "'"), std::string::npos) << message;
        EXPECT_NE(message.find("File too large"), std::string::npos) << message;
        EXPECT_EQ(Testing::readFile(mFolder.file(name)), previous);
    }
    EXPECT_EQ(temporaryFilesIn(mFolder.path()), std::vector<std::string>());
}

// Each save that fails says why after the target's name: a picture without pixels, a size the
// format's encoder cannot write (libpng takes no image wider than 1,000,000 pixels), refused before
// it is encoded, also on a thread other than the toolkit's main one, a side longer than the format
// stores, and the system's reason. The previous image stays.
TEST_F(ImageSaverTest, AFailedSaveNamesItsCause) {
    constexpr int PNG_TOO_WIDE = 1000001;
    constexpr int JPEG_TOO_WIDE = 65501;
    constexpr int SIXTEEN_BITS_OVER = 65536;
    constexpr rlim_t FULL_DISK_ROOM = 64;
    struct Case {
        char const* name;
        char const* file;
        Pixel size;
        bool onAnotherThread;
        rlim_t room;
        std::string cause;
    };
    std::string const pngTooWide =
        "the PNG encoder writes no image wider or higher than 1000000 pixels; this one is 1000001 x 1";
    Case const cases[] = {
        {"an empty PNG", "empty.png", Pixel(0, 0), false, RLIM_INFINITY, "the image is empty (0 x 0 pixels)"},
        {"an EXR without rows", "empty.exr", Pixel(3, 0), false, RLIM_INFINITY, "the image is empty (3 x 0 pixels)"},
        {"a PNG too wide for libpng", "wide.png", Pixel(PNG_TOO_WIDE, 1), false, RLIM_INFINITY, pngTooWide},
        {"the same on another thread", "wide.png", Pixel(PNG_TOO_WIDE, 1), true, RLIM_INFINITY, pngTooWide},
        {"a JPEG too wide for libjpeg", "wide.jpg", Pixel(JPEG_TOO_WIDE, 1), false, RLIM_INFINITY,
         "a JPEG file stores no image wider or higher than 65500 pixels; this one is 65501 x 1"},
        {"a TGA too wide for its 16 bits", "wide.tga", Pixel(SIXTEEN_BITS_OVER, 1), false, RLIM_INFINITY,
         "a TGA file stores no image wider or higher than 65535 pixels; this one is 65536 x 1"},
        {"a GIF too high for its 16 bits", "high.gif", Pixel(1, SIXTEEN_BITS_OVER), false, RLIM_INFINITY,
         "a GIF file stores no image wider or higher than 65535 pixels; this one is 1 x 65536"},
        {"a full disk", "full.tga", Pixel(64, 64), false, FULL_DISK_ROOM, "File too large"},
    };
    std::string const previous = "the previous image";
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        Testing::writeFile(mFolder.file(test.file), previous);
        FunctionBitmap bitmap = uniform(Float4(0.5f, 0.25f, 1.0f, 1.0f), test.size);
        auto const save = [&] {
            return Testing::messageOf(
                [&] { saveImage(mFolder.filePath(test.file), bitmap, false, ImageFormat::FROM_FILE_NAME); });
        };
        std::string message;
        {
            Testing::FileSizeLimit const room(test.room);
            message = test.onAnotherThread ? Testing::onAnotherThread(save) : save();
        }
        std::string const expected = "Cannot open/read/write file '" + mFolder.file(test.file) + "': " + test.cause;
        EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
        // Not compared by EXPECT_EQ, which would print a whole wrongly written image.
        EXPECT_TRUE(Testing::readFile(mFolder.file(test.file)) == previous) << "the previous image was replaced";
    }
    EXPECT_EQ(temporaryFilesIn(mFolder.path()), std::vector<std::string>());
}

// An image whose file another program holds under the writers' lock, as after the check before a
// render, fails naming the file before the writer's own text, in every format; the file keeps its
// bytes and no temporary file is left.
TEST_F(ImageSaverTest, AHeldTargetIsNamed) {
    for (char const* const name : {"held.png", "held.exr", "held.tif"}) {
        SCOPED_TRACE(name);
        Testing::writeFile(mFolder.file(name), "the previous image");
        FunctionBitmap bitmap = uniform(Float4(0.5f, 0.25f, 1.0f, 1.0f), Pixel(4, 3));
        {
            Testing::HeldFile const holder(mFolder.file(name));
            EXPECT_EQ(Testing::messageOf([&] {
                          saveImage(mFolder.filePath(name), bitmap, false, ImageFormat::FROM_FILE_NAME);
                      }),
                      "Cannot open/read/write file '" + mFolder.file(name) +
                          "': FileWriter can't been opened for writing to the file that is already opened for "
                          "writing.");
        }
        EXPECT_EQ(Testing::readFile(mFolder.file(name)), "the previous image");
    }
    EXPECT_EQ(temporaryFilesIn(mFolder.path()), std::vector<std::string>());
}

// A link is written through: the link stays and the file it names gets the image, with the mode
// it had. A link to a device writes into the device, whose errors are reported.
TEST_F(ImageSaverTest, ALinkedTargetIsWrittenThroughTheLink) {
    FunctionBitmap white = uniform(Float4(1, 1, 1, 1), Pixel(3, 2));
    std::filesystem::create_directories(mFolder.path() / "real");
    Testing::writeFile(mFolder.file("real/image.png"), "the previous image");
    std::filesystem::permissions(mFolder.file("real/image.png"), std::filesystem::perms::owner_read |
                                                                     std::filesystem::perms::owner_write);
    std::filesystem::create_symlink("real/image.png", mFolder.file("linked.png"));
    saveImage(mFolder.filePath("linked.png"), white, false, ImageFormat::FROM_FILE_NAME);
    EXPECT_TRUE(std::filesystem::is_symlink(mFolder.file("linked.png")));
    EXPECT_EQ(std::filesystem::status(mFolder.file("real/image.png")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    Image const saved(mFolder.filePath("real/image.png"), ImageFormat::FROM_FILE_NAME);
    EXPECT_GT(saved.getRgba(2, 1)[0], 0.9f);

    std::filesystem::create_symlink("/dev/full", mFolder.file("device.png"));
    try {
        saveImage(mFolder.filePath("device.png"), white, false, ImageFormat::FROM_FILE_NAME);
        ADD_FAILURE() << "a save into /dev/full succeeded";
    } catch (Exception const& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open/read/write file '" + mFolder.file("device.png") + "': No space left on device");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(mFolder.file("device.png")));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    EXPECT_EQ(temporaryFilesIn(mFolder.path()), std::vector<std::string>());
}

// An EXR image cannot go to a pipe, which its writer cannot seek in: the save refuses a pipe named
// directly or through a link on its own walk of the path, before it opens the pipe, so that a
// reader waiting there sees no writer come and go.
TEST_F(ImageSaverTest, AnExrImageOntoAPipeIsRefusedBeforeThePipeIsOpened) {
    ASSERT_EQ(::mkfifo(mFolder.file("pipe.exr").c_str(), 0600), 0);
    std::filesystem::create_symlink("pipe.exr", mFolder.file("link.exr"));
    FunctionBitmap grey = uniform(Float4(0.5f, 0.5f, 0.5f, 1), Pixel(2, 2));
    for (char const* const name : {"pipe.exr", "link.exr"}) {
        SCOPED_TRACE(name);
        int const reader = ::open(mFolder.file("pipe.exr").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        std::string const message =
            Testing::messageOf([&] { saveImage(mFolder.filePath(name), grey, true, ImageFormat::FROM_FILE_NAME); });
        // A writer that opened the pipe since the reader did shows as its end.
        pollfd waiting{reader, POLLIN, 0};
        EXPECT_EQ(::poll(&waiting, 1, 0), 0);
        ::close(reader);
        EXPECT_EQ(message, "Cannot open/read/write file '" + mFolder.file(name) +
                               "': an EXR image cannot be written to a pipe or a socket, as its writer must seek in "
                               "the file; save it to a file, or save a PNG image to the pipe");
    }
}

} // namespace
} // namespace Tessra
