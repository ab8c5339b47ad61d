/*
 * Checks the algorithms that error estimators share through their base: turning errors, colours
 * and sample counts into an importance map and one mean error, smoothing that map, multiplying it
 * into another, and comparing the error with a target. Estimator supplies a UniformError to call
 * them on and ErrorImage the three input images. For the main case, referenceImportance() computes
 * the same map a second time in double precision, and the test compares the two pixel by pixel.
 */
#include "renderer/denoising/Adaptivity.h"

#include "renderer/denoising/GaussianSeparable.h"
#include "renderer/denoising/UniformError.h"
#include "tests/renderer/denoising/FilterSession.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

using Mode = Abstract::Adaptivity::RecomputeMode;
using Map = Bitmap<float, false>;

// An estimator over a region of the given size, for the shared algorithms of the base.
struct Estimator {
    explicit Estimator(Pixel const size, unsigned const interval = 5)
        : adaptivity(&session.scheduler, session.runState, nullptr, interval, Bucket(Pixel(0, 0), size), Flags<NlmFeature>()) {}

    // Declared before the estimator because members are built in this order and the estimator's
    // constructor takes the session's scheduler and run state.
    FilterSession session;
    UniformError adaptivity;
};

// Error, colour and samples of one size.
struct ErrorImage {
    // The defaults describe a clean white image. Its 10 samples per pixel lie above the limit of 5
    // from which a pixel counts as well sampled, so a test changes only what it is about.
    explicit ErrorImage(Pixel const size) : error(size), colour(size), samples(size) {
        error.fill(Rgb(0.f));
        colour.fill(Rgb(1.f));
        samples.fill(10.f);
    }

    Pixel size() const { return colour.size(); }

    NlmBitmap<Rgb> error;
    NlmBitmap<Rgb> colour;
    NlmBitmap<float> samples;
};

// A noisy image: random colours and errors (a sixth of them 0) and sample counts of which a
// quarter lie below 5.
ErrorImage randomImage(Pixel const size, float const averageSamples, unsigned const seed) {
    ErrorImage image(size);
    // The seed is fixed, but the order in which the arguments below draw their numbers is up to
    // the compiler. Tests should compare results with values computed from the same image, not
    // with stored numbers.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    for (std::int64_t p = 0; p < image.colour.pixelCount(); ++p) {
        image.colour[p] = Rgb(unit(random), unit(random), unit(random));
        image.error[p] = unit(random) < 1.f / 6.f ? Rgb(0.f) : Rgb(0.02f * unit(random), 0.01f * unit(random), 0.03f * unit(random));
        // The sparse quarter gets whole counts from 0 to 4. The others get between half and one
        // and a half times the average, so an average of 10 gives 5 to 15 and keeps them at or
        // above the limit of 5.
        image.samples[p] = unit(random) < 0.25f ? float(int(unit(random) * 5.f)) : averageSamples * (0.5f + unit(random));
    }
    return image;
}

double sum(Map const& map) {
    double total = 0.0;
    for (std::int64_t p = 0; p < map.pixelCount(); ++p) {
        total += map[p];
    }
    return total;
}

// A missing map or one of another size is not uniform. The values must be exactly 1, not merely
// close.
bool isUniform(Optional<Map> const& map, Pixel const size) {
    if (!map || map->size() != size) {
        return false;
    }
    return std::all_of(map->data(), map->data() + map->pixelCount(), [](float const v) { return v == 1.f; });
}

// The importance as the algorithm describes it, in double precision, with the smoothing of the
// filter the average sample count chooses.
std::vector<double> referenceImportance(ErrorImage const& image, unsigned const interval, ProgressSegment* segment,
                                        double* floor) {
    std::int64_t const count = image.colour.pixelCount();
    std::vector<double> r(count);
    double errorSum = 0.0;
    double sampleSum = 0.0;
    int positive = 0;
    for (std::int64_t p = 0; p < count; ++p) {
        Rgb const& e = image.error[p];
        Rgb const& c = image.colour[p];
        // The mean error over the mean squared colour. The added 1e-4 keeps black pixels from
        // dividing by zero, and it is why an error e on colour 1 becomes e / 1.0001.
        double const relative = ((e.r + e.g + e.b) / 3.0) / ((c.r * c.r + c.g * c.g + c.b * c.b) / 3.0 + 1e-4);
        r[p] = std::clamp(relative, 0.0, 1.0);
        positive += r[p] > 0.0;
        errorSum += r[p];
        sampleSum += image.samples[p];
    }
    // Both means divide by the number of pixels with an error above 0, although the sample sum
    // takes in all pixels, so clean pixels raise the average. At least one pixel must have an
    // error, or this divides by zero.
    double const mean = errorSum / positive;
    double const average = sampleSum / positive;
    // The error to aim for shrinks with the interval. A mean of 0.1 at 10 samples and an interval
    // of 5 gives 0.1 * 10 / 15, about 0.0667.
    double const target = mean * average / (interval + average);
    Map map(image.size());
    for (std::int64_t p = 0; p < count; ++p) {
        double const n = image.samples[p] + 40.0;
        // Below 5 samples a pixel's own error is not used and the mean stands in for it. With the
        // target of 0.0667, a relative error of 0.1 and 10 samples, n is 50 and the pixel gets 0.1
        // / 0.00444 * 50 - 50 = 1075. Pixels already below the target get 0.
        double const relative = image.samples[p] < 5.f ? mean : r[p];
        map[p] = float(std::max(0.0, relative / (target * target) * n - n));
    }
    // The filter below is fixed at 15 taps, a radius of 7, which is the width chosen for averages
    // under 30. A higher average would make the reference differ from the tested code.
    EXPECT_LT(average, 30.0) << "the reference smooths with the widest filter only";
    Map const smoothed = GaussianSeparable<float, 15, 1, 1>(3.75f).getFilteredImage(map, segment);
    std::vector<double> values(smoothed.data(), smoothed.data() + count);
    double wellSampled = 0.0;
    double total = 0.0;
    for (std::int64_t p = 0; p < count; ++p) {
        // Only well sampled pixels enter the sums, so it is their average that becomes one. The
        // others are scaled by the same factor without counting.
        if (image.samples[p] >= 5.f) {
            ++wellSampled;
            total += values[p];
        }
    }
    double floored = 0.0;
    for (std::int64_t p = 0; p < count; ++p) {
        values[p] = std::max(0.1, values[p] * wellSampled / total);
        floored += image.samples[p] >= 5.f ? values[p] : 0.0;
    }
    // Raising values to 0.1 lifts the average above one, so everything is scaled once more. For
    // four pixels at 0, 1, 1 and 2 the sum becomes 4.1, the factor 4 / 4.1, and the final floor
    // about 0.0976 instead of 0.1.
    for (double& v : values) {
        v *= wellSampled / floored;
    }
    *floor = 0.1 * wellSampled / floored;
    return values;
}

TEST(AdaptivityTest, ImportanceFollowsTheRelativeErrorAndAveragesOne) {
    Pixel const size(53, 41);
    Estimator estimator(size, 5);
    ErrorImage image = randomImage(size, 10.f, 7);
    // A clean band wider than the smoothing, whose importance falls to the floor.
    for (int y = 0; y < size.y; ++y) {
        // The band is 20 columns wide and the smoothing reaches 7, so columns 0 to 12 see nothing
        // but clean pixels.
        for (int x = 0; x < 20; ++x) {
            image.error(x, y) = Rgb(0.f);
            // The count has to be at least 5. With fewer samples the pixel would take the mean
            // error instead of its own 0, and the band would not fall to the floor.
            image.samples(x, y) = 10.f;
        }
    }
    // A root is never negative, so -1 shows whether the call wrote the error at all.
    float error = -1.f;
    Optional<Map> const map = estimator.adaptivity.getImportanceFromError<Rgb>(
        image.error, image.colour, image.samples, Mode::Update, &estimator.adaptivity.progress, &error);
    ASSERT_TRUE(map);
    ASSERT_EQ(map->size(), size);

    double floor = 0.0;
    std::vector<double> const expected = referenceImportance(image, 5, &estimator.session.segment, &floor);
    double wellSampledSum = 0.0;
    int wellSampled = 0;
    for (std::int64_t p = 0; p < map->pixelCount(); ++p) {
        // The tolerance is relative, because the values range from the floor of about a tenth to
        // well above one.
        ASSERT_NEAR((*map)[p], expected[p], 1e-4 * expected[p]) << p;
        EXPECT_GE((*map)[p], float(floor) * (1.f - 1e-6f)) << p;
        if (image.samples[p] >= 5.f) {
            wellSampledSum += (*map)[p];
            ++wellSampled;
        }
    }
    EXPECT_NEAR(wellSampledSum / wellSampled, 1.0, 1e-5);
    // The clean band was raised to the floor.
    EXPECT_NEAR(*std::min_element(map->data(), map->data() + map->pixelCount()), floor, 1e-6 * floor);
    EXPECT_GT(error, 0.f);
}

TEST(AdaptivityTest, TheMeanErrorIsTheRootOfTheMeanPositiveRelativeError) {
    Pixel const size(4, 2);
    Estimator estimator(size);
    ErrorImage image(size);
    // Colour 1 gives relative errors of e / 1.0001; two pixels have none and do not count.
    float const errors[8] = {0.1f, 0.3f, 0.f, 0.2f, 0.4f, 0.f, 2.f, 0.6f};
    for (int p = 0; p < 8; ++p) {
        image.error[p] = Rgb(errors[p]);
    }
    float error = -1.f;
    Optional<Map> const map = estimator.adaptivity.getImportanceFromError<Rgb>(
        image.error, image.colour, image.samples, Mode::ErrorOnly, &estimator.adaptivity.progress, &error);
    EXPECT_FALSE(map);
    // 2 clamps to 1.
    double const mean = ((0.1 + 0.3 + 0.2 + 0.4 + 0.6) / 1.0001 + 1.0) / 6.0;
    // The sum is divided by the six pixels with an error, not by all eight: 2.59984 / 6, whose
    // root is about 0.658.
    EXPECT_NEAR(error, std::sqrt(mean), 1e-6);

    // The same as one float per pixel.
    NlmBitmap<float> scalar(size);
    // One float per pixel must act like a colour with three equal channels, whose mean is that
    // same float.
    for (int p = 0; p < 8; ++p) {
        scalar[p] = errors[p];
    }
    float scalarError = -1.f;
    EXPECT_FALSE(estimator.adaptivity.getImportanceFromError<float>(scalar, image.colour, image.samples, Mode::ErrorOnly,
                                                                    &estimator.adaptivity.progress, &scalarError));
    EXPECT_FLOAT_EQ(scalarError, error);
}

TEST(AdaptivityTest, DegenerateErrorsGiveAUniformMap) {
    Pixel const size(9, 7);
    struct Case {
        char const* name;
        float error;
        float samples;
        Mode mode;
        float expectedError;
    };
    // No positive error gives 0 in both modes; a tiny one, or only pixels below 5 samples (whose
    // smoothed importance sums to 0), a uniform map with the error reported.
    for (Case const c : {Case{"zero, update", 0.f, 10.f, Mode::Update, 0.f},
                         Case{"zero, error only", 0.f, 10.f, Mode::ErrorOnly, 0.f},
                         Case{"below 1e-6", 1e-7f, 10.f, Mode::Update, std::sqrt(1e-7f / 1.0001f)},
                         Case{"few samples", 0.01f, 4.f, Mode::Update, std::sqrt(0.01f / 1.0001f)}}) {
        Estimator estimator(size);
        ErrorImage image(size);
        image.error.fill(Rgb(c.error));
        image.samples.fill(c.samples);
        float error = -1.f;
        Optional<Map> const map = estimator.adaptivity.getImportanceFromError<Rgb>(
            image.error, image.colour, image.samples, c.mode, &estimator.adaptivity.progress, &error);
        // The case without any error returns a map even in ErrorOnly mode, which gives none once
        // there is a positive error. Callers cannot take a returned map as a sign of Update mode.
        EXPECT_TRUE(isUniform(map, size)) << c.name;
        EXPECT_NEAR(error, c.expectedError, 1e-6f) << c.name;
    }

    // An empty image.
    Estimator empty(Pixel(0, 0));
    ErrorImage const none(Pixel(0, 0));
    float error = -1.f;
    Optional<Map> const map = empty.adaptivity.getImportanceFromError<Rgb>(none.error, none.colour, none.samples,
                                                                          Mode::Update, &empty.adaptivity.progress, &error);
    // An empty image still gives a map, one without pixels, and the error is set to 0 instead of
    // being left at -1.
    ASSERT_TRUE(map);
    EXPECT_EQ(map->pixelCount(), 0);
    EXPECT_EQ(error, 0.f);
}

TEST(AdaptivityTest, SmoothingWidthFollowsTheAverageSampleCount) {
    struct Case {
        float averageSamples;
        int radius;
    };
    // NaN fails every comparison, so it shows which width is left when no limit applies: the
    // narrowest. The other cases sit on or just below the limits, which belong to the narrower
    // side: 29.99 gives 7 and 30 gives 6.
    float const nan = std::numeric_limits<float>::quiet_NaN();
    for (Case const c : {Case{0.f, 7}, Case{29.99f, 7}, Case{30.f, 6}, Case{40.f, 5}, Case{50.f, 4}, Case{69.f, 4},
                         Case{70.f, 3}, Case{89.f, 3}, Case{90.f, 2}, Case{1000.f, 2}, Case{nan, 2}}) {
        // One bright pixel in the middle of a row spreads exactly the filter's radius.
        Estimator estimator(Pixel(31, 1));
        Map map(Pixel(31, 1));
        std::fill(map.data(), map.data() + 31, 0.f);
        // The bright pixel has 15 neighbours on each side, more than the largest radius of 7, so
        // the row's ends cut nothing off and the sum must stay 1.
        map[15] = 1.f;
        estimator.adaptivity.smoothError(map, c.averageSamples, &estimator.session.segment);
        int radius = 0;
        // Counts the pixels to the right that received something. The bound of 15 keeps the last
        // index read at 30, the end of the row.
        while (radius < 15 && map[15 + radius + 1] > 0.f) {
            ++radius;
        }
        EXPECT_EQ(radius, c.radius) << c.averageSamples;
        EXPECT_NEAR(sum(map), 1.0, 1e-5) << c.averageSamples;
    }
}

TEST(AdaptivityTest, ApplyImportanceMultipliesOnlyWhenEnabled) {
    Pixel const size(3, 2);
    Estimator estimator(size);
    Abstract::Adaptivity& adaptivity = estimator.adaptivity;
    adaptivity.importance.resize(size);
    for (int p = 0; p < 6; ++p) {
        // Different values per pixel, including a 0, so the products below show that each pixel is
        // multiplied by its own importance.
        adaptivity.importance[p] = float(p);
    }
    Bucket const region(Pixel(0, 0), size);
    Map map(size);
    std::fill(map.data(), map.data() + 6, 2.f);

    adaptivity.adaptivityEnabled = false;
    EXPECT_FALSE(adaptivity.applyImportance(region, map));
    // Six pixels of 2 still add up to 12, so a refused call has written nothing.
    EXPECT_EQ(sum(map), 12.0);

    adaptivity.adaptivityEnabled = true;
    EXPECT_TRUE(adaptivity.applyImportance(region, map));
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(map[p], 2.f * float(p));
    }

    // A map of another size is left alone rather than read past its end.
    Map other(Pixel(4, 4));
    std::fill(other.data(), other.data() + 16, 1.f);
    EXPECT_FALSE(adaptivity.applyImportance(region, other));
    EXPECT_EQ(sum(other), 16.0);
}

TEST(AdaptivityTest, TheTargetIsComparedInThousandths) {
    // "adaptivity.targetError" 12.5 is a target of 0.125.
    float const target = 12.5f / 100.f;
    struct Case {
        float error;
        float target;
        bool reached;
    };
    // In effect both sides are cut to whole thousandths: 0.1259 counts as 125 and reaches the
    // target of 0.125, while 0.126 counts as 126 and does not. A target of 0 or less is never
    // reached, not even by an error of 0.
    for (Case const c : {Case{0.1259f, target, true}, Case{0.126f, target, false}, Case{0.125f, target, true},
                         Case{0.f, target, true}, Case{0.f, 0.f, false}, Case{0.5f, -1.f, false}}) {
        EXPECT_EQ(Abstract::Adaptivity::reachesTarget(c.error, c.target), c.reached) << c.error << " " << c.target;
    }
    // The statistic is cut, not rounded: 0.1259 would round to 126 but has to give 125, in line
    // with the comparison above.
    EXPECT_EQ(Abstract::Adaptivity::errorStatistic(0.1259f), 125u);
    EXPECT_EQ(Abstract::Adaptivity::errorStatistic(0.126f), 126u);
    EXPECT_EQ(Abstract::Adaptivity::errorStatistic(0.f), 0u);
}

} // namespace
