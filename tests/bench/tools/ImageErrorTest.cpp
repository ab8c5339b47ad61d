#include "bench/tools/ExrRgb.h"
#include "bench/tools/RelativeError.h"
#include "tests/support/ExrImage.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tessra;
using namespace Tessra::Bench;

namespace {

// A one-row image of the given RGB values.
RgbImage row(std::vector<float> values) {
    RgbImage image;
    image.width = int(values.size() / 3);
    image.height = 1;
    image.values = std::move(values);
    return image;
}

// An EXR file of float R, G and B planes over the data window (x0, y0) - (x0 + 1, y0): two pixels
// whose values count up from 1 in the order R, G, B of the first pixel, then the second.
Testing::ExrImage twoPixelFile(int const x0, int const y0) {
    Testing::ExrImage file;
    file.header = Imf::Header(Imath::Box2i({0, 0}, {7, 7}), Imath::Box2i({x0, y0}, {x0 + 1, y0}));
    char const* const names[3] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c) {
        file.planes[names[c]] = {float(1 + c), float(4 + c)};
    }
    return file;
}

void save(Testing::ExrImage const& image, std::string const& path) {
    Testing::ExrBytes const bytes = Testing::writeExrImage(image);
    Testing::writeFile(path, std::string(bytes.data(), bytes.data() + bytes.size()));
}

} // namespace

// Each case: one pixel's reference and image values, and the relative MSE they give. Dark pixels
// count through the epsilon, not as an unbounded ratio.
TEST(RelativeMseTest, WeighsEachValueByTheReferenceSquarePlusEpsilon) {
    struct Case {
        float reference, image;
        double expected;
    };
    Case const cases[] = {
        {1.f, 1.f, 0.},                        // equal
        {1.f, 2.f, 1. / 1.01},                 // 1^2 / (1 + 0.01)
        {10.f, 9.f, 1. / 100.01},              // relative: a bright pixel's error counts less
        {0.f, 0.5f, 0.25 / RELATIVE_EPSILON},  // black reference: bounded by the epsilon, 25
    };
    for (Case const& c : cases) {
        EXPECT_NEAR(relativeMse(row({c.image, c.image, c.image}), row({c.reference, c.reference, c.reference})),
                    c.expected, 1e-9)
            << c.reference << " " << c.image;
    }
    // The mean over every value of every pixel: (0 + 1 / 1.01 + 0 + 0 + 0 + 0) / 6.
    EXPECT_NEAR(relativeMse(row({1.f, 2.f, 1.f, 0.f, 0.f, 0.f}), row({1.f, 1.f, 1.f, 0.f, 0.f, 0.f})),
                1. / 1.01 / 6., 1e-9);
    EXPECT_THROW(relativeMse(row({1.f, 1.f, 1.f}), row({1.f, 1.f, 1.f, 1.f, 1.f, 1.f})), std::invalid_argument);
}

TEST(ImageMeanTest, AveragesAndEstimatesItsOwnNoiseFromTheSpread) {
    // Values 1 and 3: mean 2, unbiased variance 2, the mean's variance 2 / 2 = 1, so 1 / (4 + 0.01).
    // Values 0, 0, 0: no spread, no noise.
    ImageMean const two = meanOf({row({1.f, 0.f, 5.f}), row({3.f, 0.f, 5.f})});
    EXPECT_EQ(two.mean.values, (std::vector<float>{2.f, 0.f, 5.f}));
    EXPECT_NEAR(two.ownRelativeMse, 1. / 4.01 / 3., 1e-9);

    // Three values 0, 3, 6: mean 3, unbiased variance 9, the mean's 3, so 3 / 9.01 for that value.
    ImageMean const three = meanOf({row({0.f, 1.f, 1.f}), row({3.f, 1.f, 1.f}), row({6.f, 1.f, 1.f})});
    EXPECT_FLOAT_EQ(three.mean.values[0], 3.f);
    EXPECT_NEAR(three.ownRelativeMse, 3. / 9.01 / 3., 1e-9);

    EXPECT_THROW(meanOf({row({1.f, 1.f, 1.f})}), std::invalid_argument);
    EXPECT_THROW(meanOf({row({1.f, 1.f, 1.f}), row({1.f, 1.f, 1.f, 1.f, 1.f, 1.f})}), std::invalid_argument);
}

// A file whose data window starts away from the origin reads as its own pixels; a written mean
// keeps its noise in the header for the comparisons that read it.
TEST(ExrRgbTest, ReadsTheDataWindowAndKeepsTheOwnNoise) {
    Testing::TemporaryFolder const folder("exr-rgb");
    save(twoPixelFile(3, 5), folder.file("window.exr"));
    ExrRgb const read = readExrRgb(folder.file("window.exr"));
    EXPECT_EQ(read.image.width, 2);
    EXPECT_EQ(read.image.height, 1);
    EXPECT_EQ(read.image.values, (std::vector<float>{1.f, 2.f, 3.f, 4.f, 5.f, 6.f}));
    EXPECT_FALSE(read.ownRelativeMse.has_value());

    writeExrRgb(folder.file("mean.exr"), ExrRgb{read.image, 2.5e-5});
    ExrRgb const mean = readExrRgb(folder.file("mean.exr"));
    EXPECT_EQ(mean.image.values, read.image.values);
    ASSERT_TRUE(mean.ownRelativeMse.has_value());
    EXPECT_EQ(*mean.ownRelativeMse, 2.5e-5);
}

// Each refused file: the message names the file and what is wrong with it.
TEST(ExrRgbTest, RefusesFilesItCannotMeasure) {
    Testing::TemporaryFolder const folder("exr-rgb");
    Testing::ExrImage noBlue = twoPixelFile(0, 0);
    noBlue.planes.erase("B");
    save(noBlue, folder.file("no-blue.exr"));
    Testing::ExrImage notFinite = twoPixelFile(0, 0);
    notFinite.planes["G"][1] = std::numeric_limits<float>::quiet_NaN();
    save(notFinite, folder.file("nan.exr"));
    Testing::writeFile(folder.file("text.exr"), "not an image");

    struct Case {
        std::string file, reason;
    };
    Case const cases[] = {
        {"no-blue.exr", "no channel B"},
        {"nan.exr", "not finite"},
        {"text.exr", ""},
        {"missing.exr", ""},
    };
    for (Case const& c : cases) {
        try {
            readExrRgb(folder.file(c.file));
            ADD_FAILURE() << c.file << " was read";
        } catch (std::runtime_error const& error) {
            std::string const message = error.what();
            EXPECT_EQ(message.find(folder.file(c.file) + ": "), 0u) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
}
