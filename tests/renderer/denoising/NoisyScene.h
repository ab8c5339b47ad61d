#pragma once

#include "renderer/denoising/FeatureStack.h"
#include "renderer/denoising/NlmBitmap.h"
#include "renderer/structs/Rgb.h"
#include "tests/renderer/denoising/FilterSession.h"

#include <cmath>
#include <random>

namespace Tessra::Testing {

// A rendered-looking noisy colour image with the variance of its pixel means: smooth shading on
// both sides of a diagonal edge, noise that grows with the brightness, and one pixel in fifty
// without noise (variance 0). Beside it two guide features that follow the edge: a colour guide
// and a guide with a scalar fourth lane, complete and without prefilter.
struct NoisyScene {
    static constexpr float SAMPLES = 8.f;

    NoisyScene(Pixel const size, unsigned const seed, FilterSession& session)
        : image(size), variance(size), samples(size) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.f, 1.f);
        std::normal_distribution<float> normal(0.f, 1.f);
        samples.fill(SAMPLES);
        for (NlmBitmap<Float4>& guide : values) {
            guide.resize(size);
        }
        for (NlmBitmap<Float4>& guide : squares) {
            guide.resize(size);
        }
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                bool const lit = x + 2 * y < size.x;
                float const shade = (lit ? 0.8f : 0.3f) + 0.2f * std::sin(0.3f * float(x)) * std::cos(0.2f * float(y));
                Rgb const clean(shade, 0.8f * shade, 0.6f * shade + 0.1f);
                float const sigma = 0.08f * shade;
                bool const quiet = unit(random) < 0.02f;
                Rgb noisy = clean;
                if (!quiet) {
                    noisy = Rgb(clean.r + sigma * normal(random), clean.g + sigma * normal(random),
                                clean.b + sigma * normal(random));
                }
                image(x, y) = noisy;
                float const spread = quiet ? 0.f : sigma * sigma * (0.75f + 0.5f * unit(random));
                variance(x, y) = Rgb(spread, spread * 0.9f, spread * 1.1f);

                Float4 const normal3 = lit ? Float4(0.f, 1.f, 0.f, 0.f) : Float4(0.6f, 0.f, 0.8f, 0.f);
                Float4 const depth(0.5f + 0.01f * float(x), 0.2f, 0.7f, x > size.x / 2 ? 0.9f : 0.1f);
                Float4 const guides[2] = {normal3, depth};
                for (int g = 0; g < 2; ++g) {
                    Float4 const jitter(0.02f * normal(random), 0.02f * normal(random), 0.02f * normal(random),
                                        g == 1 ? 0.02f * normal(random) : 0.f);
                    Float4 const value = guides[g] + jitter;
                    values[g](x, y) = value;
                    squares[g](x, y) = value * value + Float4(0.0004f * (SAMPLES - 1.f));
                }
            }
        }
        for (int g = 0; g < 2; ++g) {
            FeatureSettings<Float4> const settings{Float4(g == 0 ? 2.7777777f : 11.111111f), Float4(0.002f),
                                                   Float4(1.f), g == 0 ? "normals" : "depth", false};
            if (!features.add(values[g], squares[g], settings, samples, g == 1).create(&session.segment)) {
                STOP;
            }
        }
    }

    NlmBitmap<Rgb> image;
    NlmBitmap<Rgb> variance;
    NlmBitmap<Float4> values[2];
    NlmBitmap<Float4> squares[2];
    NlmBitmap<float> samples;
    FeatureStack features;
};

} // namespace Tessra::Testing
