#include "base/image/EncoderLimits.h"
#include "base/common/Exception.h"
#include "base/image/ImageCodec.h"
#include "tests/support/OnAnotherThread.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace Tessra {
namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// What the installed codec says of a grey picture of `size` in `format`: "" when it encodes it,
// else its message.
std::string encoded(ImageFormat const format, Pixel const& size) {
    std::vector<std::uint8_t> const rgb(std::size_t(size.x) * std::size_t(size.y) * 3, 128);
    std::vector<std::uint8_t> const alpha(std::size_t(size.x) * std::size_t(size.y), 255);
    ImageCodec::Bytes bytes;
    try {
        imageCodec().encode(CodecPixels{size.x, size.y, rgb.data(), alpha.data()}, format, bytes);
        return "";
    } catch (Exception const& error) {
        return error.what();
    }
}

std::string refusalOf(ImageFormat const format, Pixel const& size) {
    Optional<String> const refusal = encoderSizeRefusal(format, size);
    return refusal ? std::string(String::toNative(refusal.value()).cStr()) : std::string();
}

// The limits the check asks of the PNG and JPEG encoders are the ones the toolkit's writers meet:
// an image at the limit is encoded and passes the check, one pixel more is refused by the check and
// by the encoder with its own reason, on the toolkit's main thread and on another alike.
TEST(EncoderLimitsTest, ThePngAndJpegLimitsAreTheEncodersOwn) {
    struct Case {
        char const* name;
        ImageFormat format;
        Pixel largest;
        Pixel tooLarge;
        std::string encoderReason;
    };
    std::string const notEncoded = "the toolkit could not encode the image: ";
    Case const cases[] = {
        {"a PNG's width", ImageFormat::PNG, Pixel(1000000, 1), Pixel(1000001, 1),
         notEncoded + "Image width exceeds user limit in IHDR"},
        {"a PNG's height", ImageFormat::PNG, Pixel(1, 1000000), Pixel(1, 1000001),
         notEncoded + "Image height exceeds user limit in IHDR"},
        {"a JPEG's width", ImageFormat::JPEG, Pixel(65500, 1), Pixel(65501, 1), notEncoded},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(refusalOf(test.format, test.largest), "");
        EXPECT_EQ(encoded(test.format, test.largest), "");
        EXPECT_NE(refusalOf(test.format, test.tooLarge), "");
        EXPECT_EQ(encoded(test.format, test.tooLarge).rfind(test.encoderReason, 0), 0u);
        std::string const elsewhere = Testing::onAnotherThread([&] { return encoded(test.format, test.tooLarge); });
        EXPECT_EQ(elsewhere.rfind(test.encoderReason, 0), 0u) << elsewhere;
    }
}

// Each format's refusal names its limit and the image: the sides of PNG, JPEG, TGA and GIF, the
// size of a TIFF file past its 32-bit offsets, as libtiff refuses it, and the block of lines of an
// EXR image past its 32-bit size, the size of a BMP file past its header's 32 bits. The largest image
// each takes passes, as does an EXR image as wide as a block of many lines could not be, one line high.
TEST(EncoderLimitsTest, EachFormatRefusesWhatItsEncoderCannotWrite) {
    struct Case {
        char const* name;
        ImageFormat format;
        Pixel size;
        std::string refusal;
    };
    Case const cases[] = {
        {"a PNG too wide", ImageFormat::PNG, Pixel(1000001, 1),
         "the PNG encoder writes no image wider or higher than 1000000 pixels; this one is 1000001 x 1"},
        {"a PNG too high", ImageFormat::PNG, Pixel(3, 1000001),
         "the PNG encoder writes no image wider or higher than 1000000 pixels; this one is 3 x 1000001"},
        {"a JPEG too high", ImageFormat::JPEG, Pixel(1, 65501),
         "a JPEG file stores no image wider or higher than 65500 pixels; this one is 1 x 65501"},
        {"a TGA too wide", ImageFormat::TGA, Pixel(65536, 1),
         "a TGA file stores no image wider or higher than 65535 pixels; this one is 65536 x 1"},
        {"a GIF too high", ImageFormat::GIF, Pixel(1, 65536),
         "a GIF file stores no image wider or higher than 65535 pixels; this one is 1 x 65536"},
        {"a TIFF past 4 GiB", ImageFormat::TIFF, Pixel(40000, 30000),
         "the TIFF encoder cannot write an image of 40000 x 30000 pixels (a classic TIFF file's offsets are 32 "
         "bits): Maximum TIFF file size exceeded"},
        {"a TIFF of 4 GB", ImageFormat::TIFF, Pixel(40000, 25000), ""},
        // Strips of two rows, 8 KiB: their bytes end 4 MiB short of 4 GiB, their offsets and lengths
        // in the directory after them (4 bytes each of 524000 strips) past it.
        {"a TIFF whose directory ends past 4 GiB", ImageFormat::TIFF, Pixel(1024, 1048000),
         "the TIFF encoder cannot write an image of 1024 x 1048000 pixels (a classic TIFF file's offsets are 32 bits): "
         "Maximum TIFF file size exceeded"},
        {"a TIFF whose directory ends before 4 GiB", ImageFormat::TIFF, Pixel(1024, 1047000), ""},
        {"a TIFF of ten million rows", ImageFormat::TIFF, Pixel(2048, 10000000),
         "the TIFF encoder cannot write an image of 2048 x 10000000 pixels (a classic TIFF file's offsets are 32 "
         "bits): Maximum TIFF file size exceeded"},
        {"an EXR block past 32 bits", ImageFormat::EXR, Pixel(8388608, 16),
         "an EXR block of 16 lines holds no more than 2147483647 bytes; this image's are 2147483648 (8388608 x 16 "
         "pixels)"},
        {"the largest EXR block", ImageFormat::EXR, Pixel(8388607, 16), ""},
        {"an EXR block of fewer lines", ImageFormat::EXR, Pixel(10000000, 1), ""},
        // Rows of 65536 pixels are 196608 bytes; 21845 of them and the headers fit in 32 bits.
        {"a BMP past 4 GiB", ImageFormat::BMP, Pixel(65536, 21846),
         "a BMP file stores its size in 32 bits, at most 4294967295 bytes; this image's file would be 4295098422 "
         "bytes (65536 x 21846 pixels)"},
        {"the largest BMP of its width", ImageFormat::BMP, Pixel(65536, 21845), ""},
        // A row of one pixel is padded to four bytes.
        {"a BMP of padded rows past 4 GiB", ImageFormat::BMP, Pixel(1, 1073741811),
         "a BMP file stores its size in 32 bits, at most 4294967295 bytes; this image's file would be 4294967298 "
         "bytes (1 x 1073741811 pixels)"},
        {"a TGA at its limit", ImageFormat::TGA, Pixel(65535, 65535), ""},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(refusalOf(test.format, test.size), test.refusal);
    }
}

// Whether the tests are built with a sanitizer, which maps memory of its own around every allocation.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// What the check answers of `size` in `format` in a child process that may map no more than
// `headroom` bytes beyond what it has mapped already (RLIMIT_AS): its refusal, "" where it passes,
// or "<failed: ...>" where it fails for want of memory.
std::string refusalWithinMemory(ImageFormat const format, Pixel const& size, std::uint64_t const headroom) {
    int ends[2];
    if (::pipe(ends) != 0) {
        return "<no pipe>";
    }
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        std::uint64_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit const limit{pages * std::uint64_t(::sysconf(_SC_PAGESIZE)) + headroom, RLIM_INFINITY};
        std::string answer;
        try {
            answer = ::setrlimit(RLIMIT_AS, &limit) == 0 ? refusalOf(format, size) : "<no limit>";
        } catch (std::exception const& error) {
            answer = std::string("<failed: ") + error.what() + ">";
        }
        bool const told = ::write(ends[1], answer.data(), answer.size()) == ssize_t(answer.size());
        ::_exit(told ? 0 : 1);
    }
    ::close(ends[1]);
    std::string answer;
    char bytes[256];
    for (ssize_t count; (count = ::read(ends[0], bytes, sizeof(bytes))) > 0;) {
        answer.append(bytes, std::size_t(count));
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? answer : "<the child failed>";
}

// libtiff keeps two 8-byte entries for every strip of a frame it writes, and a strip may be one row:
// the TIFF check's memory stays bounded whatever the frame's size, and libtiff's own refusal of a
// file past 4 GiB still comes out of it, for a frame of ten million rows (160 MB of entries for the
// whole frame) and one whose single row is past 4 GiB, in a child that may map 48 MiB more.
TEST(EncoderLimitsTest, TheTiffCheckNeedsLittleMemoryWhateverTheFrame) {
    if (SANITIZED) {
        GTEST_SKIP() << "a sanitizer maps memory of its own around every allocation";
    }
    constexpr std::uint64_t HEADROOM = 48 << 20;
    for (Pixel const size : {Pixel(2048, 10000000), Pixel(1100000000, 1)}) {
        SCOPED_TRACE(std::to_string(size.x) + " x " + std::to_string(size.y));
        std::string const refusal = refusalWithinMemory(ImageFormat::TIFF, size, HEADROOM);
        EXPECT_EQ(refusal.rfind("the TIFF encoder cannot write an image of ", 0), 0u) << refusal;
        EXPECT_NE(refusal.find("Maximum TIFF file size exceeded"), std::string::npos) << refusal;
    }
}

} // namespace
} // namespace Tessra
