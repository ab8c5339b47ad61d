#pragma once

#include "renderer/denoising/NonLocalMeans.h"
#include "tests/renderer/denoising/FilterSession.h"
#include "tests/support/MapSettings.h"
#include "tests/support/RecordingLogger.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tessra::Testing {

// The full denoiser with its trace lines recorded in order.
class TracingDenoiser : public NonLocalMeans {
public:
    using NonLocalMeans::NonLocalMeans;

    mutable std::vector<std::string> lines;

protected:
    void trace(String const& line) const override { lines.emplace_back(String::toNative(line).cStr()); }
};

// The settings, scheduler, run state and recording logger that the full denoiser takes.
struct DenoiserSession {

    // A denoiser over a region of that size at the origin, reading the given guides.
    TracingDenoiser make(Pixel const size, Flags<NlmFeature> const features = Flags<NlmFeature>()) {
        return TracingDenoiser(settings, &filters.scheduler, filters.runState, &logger, 5u, Bucket(Pixel(0, 0), size),
                               features);
    }

    // Loads a frame of `samples` samples per pixel into the denoiser's input: the pixel means and
    // the mean squares that give the variances of those means.
    static void load(NonLocalMeans& denoiser, NlmBitmap<Rgb> const& image, NlmBitmap<Rgb> const& variance,
                     float const samples) {
        Pixel const size = image.size();
        denoiser.input.beauty.resize(size);
        denoiser.input.beautySqr.resize(size);
        denoiser.input.samples.resize(size);
        denoiser.input.samples.fill(samples);
        for (std::int64_t p = 0; p < image.pixelCount(); ++p) {
            Rgb const& m = image[p];
            Rgb const& v = variance[p];
            denoiser.input.beauty[p] = m;
            denoiser.input.beauty[p].w = 1.f;
            denoiser.input.beautySqr[p] = m * m + v * (samples - 1.f);
        }
    }

    MapSettings settings;
    RecordingLogger logger;
    FilterSession filters;
};

} // namespace Tessra::Testing
