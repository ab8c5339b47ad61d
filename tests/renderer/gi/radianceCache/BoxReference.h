#pragma once

#include "base/color/ColorTransform.h"
#include "base/math/Float4.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace Tessra::Testing {

// An independent path tracer for the lit box of LitBox, written for the tests: plain doubles, its
// own intersection of the box's six walls and the light, next-event estimation of the one-sided
// light at every diffuse vertex, cosine-sampled continuations and Russian roulette, every bounce
// traced. It shares nothing with the renderer but the colour matrices of the working gamut.
// The light carries transport in the working gamut; the pixels are converted to linear RGB.
// Emission is the colour taken to the working gamut; a diffuse colour becomes a reflectance there,
// per channel the converted colour over the converted white, so that a grey reflects every channel
// of the working gamut alike.
class BoxReference {
public:
    // The image of the camera at (0, 0, 0.9) looking down -z with a 90 degree horizontal field of
    // view, as block means of the RGB channels' average over a grid of blocksX x blocksY blocks;
    // `bounces` limits the diffuse vertices whose light counts (1: direct light only).
    struct Blocks {
        std::vector<double> means;
        // The standard error of each mean.
        std::vector<double> errors;
    };

    static Blocks render(int const width, int const height, int const blocksX, int const blocksY,
                         int const samplesPerPixel, int const bounces) {
        BoxReference const box;
        int const blockCount = blocksX * blocksY;
        std::vector<double> sums(std::size_t(blockCount) * 2, 0.);
        std::vector<std::vector<double>> perRow(std::size_t(height), std::vector<double>(std::size_t(blockCount) * 2, 0.));
        unsigned const threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (int y = int(t); y < height; y += int(threads)) {
                    std::mt19937_64 random(0x5eed0000u + unsigned(y));
                    std::vector<double>& row = perRow[std::size_t(y)];
                    for (int x = 0; x < width; ++x) {
                        int const block = (y * blocksY / height) * blocksX + x * blocksX / width;
                        for (int s = 0; s < samplesPerPixel; ++s) {
                            double const value = box.sample(x, y, width, height, bounces, random);
                            row[std::size_t(block) * 2] += value;
                            row[std::size_t(block) * 2 + 1] += value * value;
                        }
                    }
                }
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        for (std::vector<double> const& row : perRow) {
            for (std::size_t i = 0; i < sums.size(); ++i) {
                sums[i] += row[i];
            }
        }
        Blocks blocks;
        for (int b = 0; b < blockCount; ++b) {
            int const bx = b % blocksX;
            int const by = b / blocksX;
            int const pixels = ((bx + 1) * width / blocksX - bx * width / blocksX) *
                               ((by + 1) * height / blocksY - by * height / blocksY);
            double const n = double(pixels) * double(samplesPerPixel);
            double const mean = sums[std::size_t(b) * 2] / n;
            double const variance = std::max(sums[std::size_t(b) * 2 + 1] / n - mean * mean, 0.);
            blocks.means.push_back(mean);
            blocks.errors.push_back(std::sqrt(variance / n));
        }
        return blocks;
    }

private:
    using Vec = std::array<double, 3>;

    static constexpr double LIGHT_HEIGHT = 0.98;
    static constexpr double LIGHT_HALF = 0.25;
    static constexpr double LIGHT_AREA = 0.25;
    static constexpr double EMISSION = 12.;

    BoxReference()
        : mWhite(reflectance(0.7, 0.7, 0.7)), mRed(reflectance(0.7, 0.15, 0.1)), mGreen(reflectance(0.15, 0.6, 0.15)),
          mEmission(wide(EMISSION, EMISSION, EMISSION)) {}

    static Vec reflectance(double const r, double const g, double const b) {
        Vec const colour = wide(r, g, b);
        Vec const white = wide(1., 1., 1.);
        return {colour[0] / white[0], colour[1] / white[1], colour[2] / white[2]};
    }

    static Vec wide(double const r, double const g, double const b) {
        Float4 const c = linRGB2linWideRGBMatrix.transformPoint(Float4(float(r), float(g), float(b), 0.f));
        return {double(c[0]), double(c[1]), double(c[2])};
    }

    // The average of the linear RGB channels of a working-gamut colour.
    static double rgbMean(Vec const& c) {
        Float4 const rgb = linWideRGB2linRGBMatrix.transformPoint(Float4(float(c[0]), float(c[1]), float(c[2]), 0.f));
        return (double(rgb[0]) + double(rgb[1]) + double(rgb[2])) / 3.;
    }

    static double uniform(std::mt19937_64& random) { return std::uniform_real_distribution<double>(0., 1.)(random); }

    double sample(int const x, int const y, int const width, int const height, int const bounces,
                  std::mt19937_64& random) const {
        double const scale = 2. / double(width);
        double const px = (double(x) + uniform(random) - 0.5 * width) * scale;
        double const py = (double(y) + uniform(random) - 0.5 * height) * scale;
        double const length = std::sqrt(px * px + py * py + 1.);
        Vec origin{0., 0., 0.9};
        Vec direction{px / length, py / length, -1. / length};
        Vec throughput{1., 1., 1.};
        Vec light{0., 0., 0.};
        for (int vertex = 0; vertex < bounces; ++vertex) {
            Vec position;
            Vec normal;
            Vec const* albedo = nullptr;
            if (!intersect(origin, direction, position, normal, albedo)) {
                break;
            }
            addDirectLight(position, normal, *albedo, throughput, light, random);
            double const survival = std::max({(*albedo)[0], (*albedo)[1], (*albedo)[2]});
            if (uniform(random) >= survival) {
                break;
            }
            for (int c = 0; c < 3; ++c) {
                throughput[c] *= (*albedo)[c] / survival;
            }
            origin = position;
            direction = cosineDirection(normal, random);
        }
        return rgbMean(light);
    }

    // The nearest hit of the ray inside the box; false when it ends the path (the light's front is
    // counted by next-event estimation, its back is black).
    bool intersect(Vec const& o, Vec const& d, Vec& position, Vec& normal, Vec const*& albedo) const {
        double nearest = std::numeric_limits<double>::infinity();
        int axis = -1;
        for (int a = 0; a < 3; ++a) {
            if (d[a] == 0.) {
                continue;
            }
            double const t = ((d[a] > 0. ? 1. : -1.) - o[a]) / d[a];
            if (t > 1e-9 && t < nearest) {
                nearest = t;
                axis = a;
            }
        }
        if (d[2] != 0.) {
            double const t = (LIGHT_HEIGHT - o[2]) / d[2];
            if (t > 1e-9 && t < nearest && std::abs(o[0] + t * d[0]) <= LIGHT_HALF &&
                std::abs(o[1] + t * d[1]) <= LIGHT_HALF) {
                return false;
            }
        }
        if (axis < 0) {
            return false;
        }
        for (int c = 0; c < 3; ++c) {
            position[c] = o[c] + nearest * d[c];
        }
        position[axis] = d[axis] > 0. ? 1. : -1.;
        normal = {0., 0., 0.};
        normal[axis] = d[axis] > 0. ? -1. : 1.;
        albedo = axis == 0 ? (d[0] > 0. ? &mGreen : &mRed) : &mWhite;
        return true;
    }

    // One light sample: the light is a convex box's ceiling fixture, so a point below its plane
    // sees all of it.
    void addDirectLight(Vec const& p, Vec const& n, Vec const& albedo, Vec const& throughput, Vec& light,
                        std::mt19937_64& random) const {
        Vec const onLight{(2. * uniform(random) - 1.) * LIGHT_HALF, (2. * uniform(random) - 1.) * LIGHT_HALF,
                          LIGHT_HEIGHT};
        Vec w{onLight[0] - p[0], onLight[1] - p[1], onLight[2] - p[2]};
        double const d2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
        double const d = std::sqrt(d2);
        for (double& c : w) {
            c /= d;
        }
        double const cosSurface = n[0] * w[0] + n[1] * w[1] + n[2] * w[2];
        double const cosLight = w[2];
        if (cosSurface <= 0. || cosLight <= 0.) {
            return;
        }
        double const geometry = cosSurface * cosLight * LIGHT_AREA / (d2 * std::numbers::pi);
        for (int c = 0; c < 3; ++c) {
            light[c] += throughput[c] * albedo[c] * mEmission[c] * geometry;
        }
    }

    static Vec cosineDirection(Vec const& n, std::mt19937_64& random) {
        double const u = uniform(random);
        double const phi = 2. * std::numbers::pi * uniform(random);
        double const r = std::sqrt(u);
        double const local[3] = {r * std::cos(phi), r * std::sin(phi), std::sqrt(std::max(0., 1. - u))};
        Vec const a = std::abs(n[0]) > 0.5 ? Vec{0., 1., 0.} : Vec{1., 0., 0.};
        Vec t{a[1] * n[2] - a[2] * n[1], a[2] * n[0] - a[0] * n[2], a[0] * n[1] - a[1] * n[0]};
        double const tl = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        for (double& c : t) {
            c /= tl;
        }
        Vec const b{n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]};
        return {local[0] * t[0] + local[1] * b[0] + local[2] * n[0], local[0] * t[1] + local[1] * b[1] + local[2] * n[1],
                local[0] * t[2] + local[1] * b[2] + local[2] * n[2]};
    }

    Vec mWhite;
    Vec mRed;
    Vec mGreen;
    Vec mEmission;
};

} // namespace Tessra::Testing
