#pragma once

#include "renderer/denoising/NlmFilter.h"

#include <algorithm>

namespace Tessra {

// Removes fireflies: a pixel whose variance is large against its brightness, and which lies far
// from the non-local-means weighted mean of its eight neighbours in some channel, is replaced by an
// upper median of those neighbours (by channel mean). Other pixels pass unchanged, and so does
// every pixel of an image one pixel wide or high, where too few neighbours exist.
template <typename T, int WINDOW, typename In, typename Out>
class NlmOutlierRemoval final : public NlmFilter<T, WINDOW, 3, In, Out> {
    using Base = NlmFilter<T, WINDOW, 3, In, Out>;

public:
    NlmOutlierRemoval(Rgb const* const image, Rgb const* const variance, float const alpha, float const epsilon,
                      float const invStrengthSq, Pixel const size, float const outlierFactor) noexcept
        : Base(image, variance, alpha, epsilon, invStrengthSq, size), outlierFactor(outlierFactor) {}

    Out computePixel(Iterator<In const> const&, Pixel const position, Pixel const imageSize) override {
        int const width = imageSize.x;
        int const p = position.y * width + position.x;
        if (!this->isPixelNoisy(p)) {
            return this->image[p];
        }
        Neighbours neighbours;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx != 0 || dy != 0) {
                    int const q = p + dy * width + dx;
                    neighbours.add(this->getWeight(p, q, nullptr), this->image[q]);
                }
            }
        }
        return decide(p, neighbours, 4);
    }

    Out computePixelAtBoundary(Iterator<In const> const&, Pixel const position, Pixel const imageSize) override {
        int const x = position.x;
        int const y = position.y;
        int const width = imageSize.x;
        int const height = imageSize.y;
        int const p = y * width + x;
        if (width < 2 || height < 2 || !this->isPixelNoisy(p)) {
            return this->image[p];
        }
        Neighbours neighbours;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                int const nx = x + dx;
                int const ny = y + dy;
                if ((dx == 0 && dy == 0) || nx < 0 || nx >= width || ny < 0 || ny >= height) {
                    continue;
                }
                Pixel const start(std::max({-1, -x, -nx}), std::max({-1, -y, -ny}));
                Pixel const end(std::min({1, width - 1 - x, width - 1 - nx}), std::min({1, height - 1 - y, height - 1 - ny}));
                int const q = ny * width + nx;
                neighbours.add(this->getWeightAtBoundary(p, q, start, end, nullptr), this->image[q]);
            }
        }
        return decide(p, neighbours, std::max(neighbours.count / 2, 2));
    }

    // How many mean spreads a pixel may lie from its neighbours.
    float outlierFactor;

private:
    // The neighbours of one pixel with their weighted sums.
    struct Neighbours {
        void add(Float4 const& weight, Rgb const& value) noexcept {
            Float4 const v = Detail::loadRgb(value);
            weightSum = weightSum + weight;
            weightedSum = weightedSum + weight * v;
            sum = sum + v;
            squareSum = squareSum + v * v;
            values[count++] = value;
        }

        Float4 weightSum = _mm_setzero_ps();
        Float4 weightedSum = _mm_setzero_ps();
        Float4 sum = _mm_setzero_ps();
        Float4 squareSum = _mm_setzero_ps();
        Rgb values[8];
        int count = 0;
    };

    // The pixel itself when it agrees with the weighted mean of its neighbours, otherwise the
    // neighbour at `index` of their ascending order by channel mean.
    Out decide(int const p, Neighbours& n, int const index) const {
        Rgb const& centre = this->image[p];
        // Far from every neighbour the weights all vanish; the plain mean of the neighbours then
        // stands for the weighted one, so that the most extreme pixels are not the ones kept.
        bool const weighted = Detail::mean3(n.weightSum)[0] > 0.f;
        Float4 const mean = weighted ? n.weightedSum / n.weightSum : n.sum / Float4(float(n.count));
        Float4 const ninth(1.f / 9.f);
        Float4 const spread = mean * mean + n.squareSum * ninth - Float4(2.f) * mean * n.sum * ninth;
        float const threshold = outlierFactor * Detail::mean3(spread)[0] + std::max(this->epsilon, 1e-6f);
        Float4 const difference = mean - Detail::loadRgb(centre);
        Float4 const squared = difference * difference;
        if (squared[0] < threshold && squared[1] < threshold && squared[2] < threshold) {
            return centre;
        }
        std::sort(n.values, n.values + n.count,
                  [](Rgb const& a, Rgb const& b) { return a.average() < b.average(); });
        return n.values[index];
    }
};

} // namespace Tessra
