/*
 * Computes the scene's pictures pixel by pixel and writes them to disk. The tile texture and the
 * splash are painted into an in-memory Picture, which saveImage then reads through the
 * BitmapIterator interface. The sky takes another path: each direction's radiance is packed into
 * four bytes behind a text header, and the result goes out through writeFileContent. Apparent
 * randomness comes from hashing integer coordinates, so no state is carried between pixels or
 * runs.
 */
#include "standalone/tools/sceneGenerator/Pictures.h"

#include "base/image/BitmapIterator.h"
#include "base/image/ImageSaver.h"
#include "base/math/MathConstants.h"
#include "standalone/tools/sceneGenerator/FileContent.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace Tessra::SceneGenerator {

namespace {

using Math::PI;

struct Colour {
    float r = 0.f;
    float g = 0.f;
    float b = 0.f;
};

Colour mixed(Colour const& a, Colour const& b, float const t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour scaled(Colour const& c, float const factor) {
    return {c.r * factor, c.g * factor, c.b * factor};
}

// A picture held in memory as the image writer reads it; opaque, row 0 on top.
class Picture final : public Abstract::BitmapIterator {
public:
    Picture(int const width, int const height) : mWidth(width), mHeight(height), mPixels(std::size_t(width) * std::size_t(height)) {}

    Pixel getSize() const override { return Pixel(mWidth, mHeight); }

    // Opacity is reported through alpha, and the fourth colour component is left at 0. The
    // position must lie inside the picture, since at() does not check it.
    Float4 getPixel(Pixel const& position, float& alpha) override {
        alpha = 1.f;
        Colour const& c = at(position.x, position.y);
        return Float4(c.r, c.g, c.b, 0.f);
    }

    Colour& at(int const x, int const y) { return mPixels[std::size_t(y) * std::size_t(mWidth) + std::size_t(x)]; }

private:
    int mWidth;
    int mHeight;
    std::vector<Colour> mPixels;
};

// A fixed pseudo-random value in [0, 1) of two integers.
float hashed(int const a, int const b) {
    // The arithmetic is unsigned, so overflow wraps in a defined way, and the two different
    // factors keep (a, b) and (b, a) apart.
    std::uint32_t h = std::uint32_t(a) * 0x8DA6B343u ^ std::uint32_t(b) * 0xD8163841u;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    // The low 24 bits fit a float exactly, so the largest result is 16777215 / 16777216, still
    // below 1.
    return float(h & 0xFFFFFFu) / float(0x1000000);
}

// Radiance's shared-exponent form of a linear colour.
void toRgbe(Colour const& c, unsigned char* const out) {
    float const largest = std::max({c.r, c.g, c.b});
    if (largest < 1e-32f) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    int exponent = 0;
    // frexp splits the largest channel into a fraction in [0.5, 1) and a power of two, which makes
    // this factor 256 / 2^exponent. For (1, 0.5, 0.25) the fraction is 0.5, the exponent 1 and the
    // factor 128, giving the bytes 128, 64, 32 and 129.
    float const mantissa = std::frexp(largest, &exponent) * 256.f / largest;
    out[0] = static_cast<unsigned char>(c.r * mantissa);
    out[1] = static_cast<unsigned char>(c.g * mantissa);
    out[2] = static_cast<unsigned char>(c.b * mantissa);
    out[3] = static_cast<unsigned char>(exponent + 128);
}

// The radiance of the environment towards a direction given by its elevation and azimuth.
Colour skyRadiance(float const elevation, float const azimuth) {
    Colour const zenith{0.1f, 0.2f, 0.55f};
    Colour const horizon{0.5f, 0.58f, 0.72f};
    Colour const ground{0.16f, 0.14f, 0.12f};
    Colour base;
    // The split also keeps a negative base away from pow, which would give NaN with the exponent
    // 0.6.
    if (elevation >= 0.f) {
        base = mixed(horizon, zenith, std::pow(elevation / (0.5f * PI), 0.6f));
    } else {
        // The ground colour is fully reached 1/8 radian, about 7 degrees, below the horizon.
        base = mixed(horizon, ground, std::min(1.f, -elevation * 8.f));
    }
    // A warm glow standing in for the sun, 35 degrees high: bright enough to cast soft shadows,
    // wide enough to be found by the environment's importance sampling.
    constexpr float GLOW_ELEVATION = 35.f * PI / 180.f;
    constexpr float GLOW_AZIMUTH = 230.f * PI / 180.f;
    float const cosine = std::sin(elevation) * std::sin(GLOW_ELEVATION) +
                         std::cos(elevation) * std::cos(GLOW_ELEVATION) * std::cos(azimuth - GLOW_AZIMUTH);
    // Rounding can push the cosine slightly past 1, where acos would return NaN, hence the clamp.
    float const angle = std::acos(std::clamp(cosine, -1.f, 1.f));
    // Two Gaussians: a narrow one of peak 40 and deviation 0.05 radian, and a wide one of peak 1.5
    // and deviation 0.3 (2 x 0.3 x 0.3 = 0.18).
    float const glow = 40.f * std::exp(-angle * angle / (2.f * 0.05f * 0.05f)) + 1.5f * std::exp(-angle * angle / 0.18f);
    return {base.r + glow * 1.f, base.g + glow * 0.85f, base.b + glow * 0.65f};
}

} // namespace

void writeTileTexture(FilePath const& path) {
    constexpr int SIZE = 512;
    constexpr int TILES = 8;
    constexpr int TILE = SIZE / TILES;
    Picture picture(SIZE, SIZE);
    Colour const grout{0.78f, 0.76f, 0.72f};
    Colour const light{0.72f, 0.62f, 0.5f};
    Colour const dark{0.42f, 0.33f, 0.27f};
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            int const tileX = x / TILE;
            int const tileY = y / TILE;
            int const edge = std::min({x % TILE, TILE - 1 - x % TILE, y % TILE, TILE - 1 - y % TILE});
            // The weights add up to 1, which keeps the tint between dark and light: 0.6 random per
            // tile, 0.4 from a checkerboard.
            float const tint = 0.6f * hashed(tileX, tileY) + 0.4f * float((tileX + tileY) % 2);
            float const grain = 0.06f * (hashed(x, y) - 0.5f);
            Colour const stone = scaled(mixed(dark, light, tint), 1.f + grain);
            picture.at(x, y) = edge < 2 ? grout : stone;
        }
    }
    saveImage(path, picture, false, ImageFormat::FROM_FILE_NAME);
}

void writeSkyRadiance(FilePath const& path) {
    constexpr int WIDTH = 512;
    constexpr int HEIGHT = 256;
    // "-Y" before "+X" declares rows from top to bottom and pixels from left to right, which
    // matches the elevation falling as y grows.
    std::string data = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(HEIGHT) + " +X " + std::to_string(WIDTH) + "\n";
    std::size_t const header = data.size();
    data.resize(header + std::size_t(WIDTH) * HEIGHT * 4);
    for (int y = 0; y < HEIGHT; ++y) {
        // Sampling at pixel centres keeps off the poles: row 0 lies at about 89.65 degrees, row
        // 255 at -89.65.
        float const elevation = 0.5f * PI - PI * (float(y) + 0.5f) / float(HEIGHT);
        for (int x = 0; x < WIDTH; ++x) {
            float const azimuth = 2.f * PI * (float(x) + 0.5f) / float(WIDTH);
            auto* const pixel = reinterpret_cast<unsigned char*>(&data[header + (std::size_t(y) * WIDTH + std::size_t(x)) * 4]);
            toRgbe(skyRadiance(elevation, azimuth), pixel);
        }
    }
    writeFileContent(path, data);
}

void writeSplash(FilePath const& path) {
    constexpr int WIDTH = 600;
    constexpr int HEIGHT = 300;
    Picture picture(WIDTH, HEIGHT);
    Colour const top{0.05f, 0.07f, 0.12f};
    Colour const bottom{0.16f, 0.2f, 0.3f};
    Colour const accent{0.95f, 0.7f, 0.35f};
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            Colour c = mixed(top, bottom, float(y) / float(HEIGHT - 1));
            // A ring of tiles around the centre, like the pebbles of the scene.
            float const dx = float(x - WIDTH / 2);
            // Stretching dy squeezes the ring into an ellipse: radius 170 is reached about 106
            // pixels above and below the centre, inside the half height of 150.
            float const dy = float(y - HEIGHT / 2) * 1.6f;
            float const radius = std::sqrt(dx * dx + dy * dy);
            float const angle = std::atan2(dy, dx);
            float const ring = std::exp(-std::pow((radius - 170.f) / 14.f, 2.f));
            // A whole number of waves, 24, makes the beads meet without a seam where atan2 jumps
            // from PI to -PI.
            float const beads = 0.5f + 0.5f * std::cos(angle * 24.f);
            c = mixed(c, accent, std::clamp(ring * beads * 1.2f, 0.f, 1.f));
            float const core = std::exp(-radius * radius / (2.f * 45.f * 45.f));
            c = mixed(c, Colour{0.9f, 0.92f, 1.f}, core * 0.8f);
            picture.at(x, y) = c;
        }
    }
    saveImage(path, picture, false, ImageFormat::FROM_FILE_NAME);
}

} // namespace Tessra::SceneGenerator
