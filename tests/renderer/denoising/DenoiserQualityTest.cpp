// The full denoiser against an independent reference: the same scene rendered with many passes.
// The scene is a closed diffuse room, red on the left and green on the right, lit by a panel under
// its ceiling, with two blocks on its floor, seen from near its front wall.
// Direct light only ("shading.primarySolver" 0), no adaptivity and few light samples, so that only
// sample noise separates a render from the reference, which is rendered with another seed.

#include "renderer/core/Core.h"

#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "tests/support/ExpectedText.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/MapSettings.h"
#include "tests/support/QuadScene.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/SessionLibraries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using Tessra::Testing::FilmProbe;

auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new Testing::SessionLibraries);

constexpr int SIZE = 128;
// About 69 degrees: the back wall, both coloured walls, the floor and the blocks.
constexpr float CAMERA_FOV = 1.2f;
constexpr int NOISY_PASSES = 8;
constexpr int REFERENCE_PASSES = 1024;
constexpr int REFERENCE_SEED = 98765;
// The reference: SIZE x SIZE pixels in rows from the top, three channels each, every value an
// unsigned 16-bit little-endian count of 1 / REFERENCE_SCALE.
char const* const REFERENCE = "renderer/denoising/expected/LitBlocksReference.u16";
constexpr float REFERENCE_SCALE = 4096.f;

// The relative squared error of a value x against the reference r: (x - r)^2 / (r^2 + 0.01).
constexpr double RELATIVE_OFFSET = 0.01;
// An edge pixel has a 3 x 3 neighbour more than 20% (+0.1) away from it in the reference.
constexpr float EDGE_SHARE = 0.2f;
constexpr float EDGE_FLOOR = 0.1f;

using Image = std::vector<Rgb>;

SharedPtr<NativeMtl> diffuse(Rgb const& colour) {
    NativeMtlData data;
    data.diffuse = ColorOrMap(colour);
    return makeSharedPtr<NativeMtl>(data, ShadowCatcherMode::Ordinary);
}

// A box from `low` to `high` whose faces look outwards.
void addBlock(GeometryGroup& group, Pos const& low, Pos const& high) {
    Dir const x(high.x - low.x, 0.f, 0.f);
    Dir const y(0.f, high.y - low.y, 0.f);
    Dir const z(0.f, 0.f, high.z - low.z);
    Testing::addQuad(group, low, y, x);
    Testing::addQuad(group, Pos(low.x, low.y, high.z), x, y);
    Testing::addQuad(group, low, z, y);
    Testing::addQuad(group, Pos(high.x, low.y, low.z), y, z);
    Testing::addQuad(group, low, x, z);
    Testing::addQuad(group, Pos(low.x, high.y, low.z), z, x);
}

class DenoiserQualityTest : public ::testing::Test {
protected:
    DenoiserQualityTest() {
        settings.setValue<SettingId::ImageWidth>(SIZE);
        settings.setValue<SettingId::ImageHeight>(SIZE);
        settings.setValue<SettingId::ShadingPrimarySolver>(0);
        settings.setValue<SettingId::AdaptivityEnable>(false);
        settings.setValue<SettingId::LightsSamplesMult>(0.1f);
        addRoom();
        scene.camera.createPerspective(AnimatedType<Pos>(Pos(0.f, -0.9f, 0.2f)),
                                       AnimatedType<Pos>(Pos(0.f, 0.6f, -0.5f)), AnimatedType<Dir>(Dir(0.f, 0.f, 1.f)),
                                       AnimatedType<float>(CAMERA_FOV));
    }

    ~DenoiserQualityTest() override {
        core.destroyFb(frameBuffer);
        core.destroyScene(&scene);
    }

    void addRoom() {
        Dir const x(2.f, 0.f, 0.f);
        Dir const y(0.f, 2.f, 0.f);
        Dir const z(0.f, 0.f, 2.f);
        GeometryGroup& white = Testing::addGroup(scene);
        Testing::addQuad(white, Pos(-1.f, -1.f, -1.f), x, y);
        Testing::addQuad(white, Pos(-1.f, -1.f, 1.f), y, x);
        Testing::addQuad(white, Pos(-1.f, -1.f, -1.f), z, x);
        Testing::addQuad(white, Pos(-1.f, 1.f, -1.f), x, z);
        Testing::addInstance(white, diffuse(Rgb(0.7f)), &white);
        GeometryGroup& red = Testing::addGroup(scene);
        Testing::addQuad(red, Pos(-1.f, -1.f, -1.f), y, z);
        Testing::addInstance(red, diffuse(Rgb(0.7f, 0.1f, 0.1f)), &red);
        GeometryGroup& green = Testing::addGroup(scene);
        Testing::addQuad(green, Pos(1.f, -1.f, -1.f), z, y);
        Testing::addInstance(green, diffuse(Rgb(0.1f, 0.6f, 0.15f)), &green);

        GeometryGroup& blocks = Testing::addGroup(scene);
        addBlock(blocks, Pos(-0.6f, 0.35f, -1.f), Pos(-0.1f, 0.75f, -0.35f));
        addBlock(blocks, Pos(0.15f, 0.2f, -1.f), Pos(0.6f, 0.55f, -0.7f));
        Testing::addInstance(blocks, diffuse(Rgb(0.5f, 0.5f, 0.6f)), &blocks);

        GeometryGroup& light = Testing::addGroup(scene);
        Testing::addQuad(light, Pos(-0.4f, -0.4f, 0.9f), Dir(0.f, 0.8f, 0.f), Dir(0.8f, 0.f, 0.f));
        NativeMtlData emitter;
        emitter.emission.color = ColorOrMap(Rgb(5.f));
        Testing::addInstance(light, makeSharedPtr<NativeMtl>(emitter, ShadowCatcherMode::Ordinary), &light);
    }

    struct Frame {
        Image beauty;
        Image denoised;
    };

    // One frame of `passes` passes; with the full denoiser it is denoised after the end.
    Frame render(int const passes, int const seed, DenoisingMode const mode) {
        settings.setValue<SettingId::ProgressivePassLimit>(passes);
        settings.setValue<SettingId::SystemRandomSeed>(seed);
        settings.setValue<SettingId::DenoiseFilterType>(mode);
        frameBuffer->initFb(&settings, Stack<SharedPtr<IRenderElement>>());
        core.beginSession(&scene, &settings, frameBuffer, &logger, ICore::AdditionalInfo());
        core.renderFrame();
        core.endSession();
        Frame frame;
        frame.beauty = pixels(frameBuffer->getRegion(-1, Flags<GetRegionFlags>(), Bucket()));
        if (mode == DenoisingMode::Full && frameBuffer->hasDenoised()) {
            frame.denoised = pixels(FilmProbe::channel(*frameBuffer, frameBuffer->layout().denoisedChannel()).copy());
        }
        return frame;
    }

    static Image pixels(Bitmap<Rgb, false> const& bitmap) {
        Image image;
        for (int y = 0; y < SIZE; ++y) {
            for (int x = 0; x < SIZE; ++x) {
                image.push_back(bitmap(x, y));
            }
        }
        return image;
    }

    Core core{"Quality"};
    Scene& scene = *dynamic_cast<Scene*>(core.createScene());
    FrameBuffer* frameBuffer = dynamic_cast<FrameBuffer*>(core.createFb());
    Testing::MapSettings settings;
    Testing::RecordingLogger logger;
};

Image readReference() {
    std::string const bytes = Testing::expectedText(REFERENCE);
    Image image(std::size_t(SIZE) * SIZE);
    if (bytes.size() != image.size() * 6) {
        ADD_FAILURE() << "the reference has " << bytes.size() << " bytes";
        return {};
    }
    auto const value = [&](std::size_t const index) {
        auto const low = static_cast<unsigned char>(bytes[2 * index]);
        auto const high = static_cast<unsigned char>(bytes[2 * index + 1]);
        return float(low | (high << 8)) / REFERENCE_SCALE;
    };
    for (std::size_t p = 0; p < image.size(); ++p) {
        image[p] = Rgb(value(3 * p), value(3 * p + 1), value(3 * p + 2));
    }
    return image;
}

std::vector<bool> edgesOf(Image const& reference) {
    std::vector<bool> edges(reference.size(), false);
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            float const centre = reference[std::size_t(y * SIZE + x)].average();
            for (int ny = std::max(0, y - 1); ny <= std::min(SIZE - 1, y + 1); ++ny) {
                for (int nx = std::max(0, x - 1); nx <= std::min(SIZE - 1, x + 1); ++nx) {
                    float const neighbour = reference[std::size_t(ny * SIZE + nx)].average();
                    if (std::abs(neighbour - centre) > EDGE_SHARE * centre + EDGE_FLOOR) {
                        edges[std::size_t(y * SIZE + x)] = true;
                    }
                }
            }
        }
    }
    return edges;
}

// The mean relative squared error over the pixels whose edge flag is `onEdges`, every channel
// counted; over all pixels when `all`.
double relativeError(Image const& image, Image const& reference, std::vector<bool> const& edges, bool const onEdges,
                     bool const all = false) {
    double sum = 0.0;
    int count = 0;
    for (std::size_t p = 0; p < image.size(); ++p) {
        if (!all && edges[p] != onEdges) {
            continue;
        }
        float const x[3] = {image[p].r, image[p].g, image[p].b};
        float const r[3] = {reference[p].r, reference[p].g, reference[p].b};
        for (int c = 0; c < 3; ++c) {
            double const d = double(x[c]) - double(r[c]);
            sum += d * d / (double(r[c]) * double(r[c]) + RELATIVE_OFFSET);
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

// A separable Gaussian blur with the borders clamped.
Image blurred(Image const& image, float const sigma) {
    int const radius = int(std::ceil(3.f * sigma));
    std::vector<float> weights;
    float total = 0.f;
    for (int i = -radius; i <= radius; ++i) {
        weights.push_back(std::exp(-float(i * i) / (2.f * sigma * sigma)));
        total += weights.back();
    }
    auto const pass = [&](Image const& from, int const dx, int const dy) {
        Image to(from.size());
        for (int y = 0; y < SIZE; ++y) {
            for (int x = 0; x < SIZE; ++x) {
                Rgb sum;
                for (int i = -radius; i <= radius; ++i) {
                    int const sx = std::clamp(x + i * dx, 0, SIZE - 1);
                    int const sy = std::clamp(y + i * dy, 0, SIZE - 1);
                    sum = sum + from[std::size_t(sy * SIZE + sx)] * (weights[std::size_t(i + radius)] / total);
                }
                to[std::size_t(y * SIZE + x)] = sum;
            }
        }
        return to;
    };
    return pass(pass(image, 1, 0), 0, 1);
}

// At 8 passes the denoised image's error away from edges is at most a quarter of the noisy
// beauty's (so it does better there than a noisy render of 32 passes), on edges no higher, and
// overall lower than the best Gaussian blur of the noisy image.
TEST_F(DenoiserQualityTest, TheDenoiserBeatsMorePassesAndEveryBlur) {
    Image const reference = readReference();
    ASSERT_FALSE(reference.empty());
    std::vector<bool> const edges = edgesOf(reference);
    Frame const frame = render(NOISY_PASSES, 1, DenoisingMode::Full);
    ASSERT_EQ(frame.denoised.size(), reference.size());

    double const noisyFlat = relativeError(frame.beauty, reference, edges, false);
    double const denoisedFlat = relativeError(frame.denoised, reference, edges, false);
    double const noisyEdges = relativeError(frame.beauty, reference, edges, true);
    double const denoisedEdges = relativeError(frame.denoised, reference, edges, true);
    double const denoisedAll = relativeError(frame.denoised, reference, edges, false, true);
    double bestBlur = std::numeric_limits<double>::infinity();
    float bestSigma = 0.f;
    for (float sigma = 0.5f; sigma <= 3.f; sigma += 0.25f) {
        double const error = relativeError(blurred(frame.beauty, sigma), reference, edges, false, true);
        if (error < bestBlur) {
            bestBlur = error;
            bestSigma = sigma;
        }
    }
    std::cout << "relative squared error, denoised / noisy: " << denoisedFlat / noisyFlat << " away from edges, "
              << denoisedEdges / noisyEdges << " on edges; overall " << denoisedAll << " against " << bestBlur
              << " for the best blur (sigma " << bestSigma << ")" << std::endl;
    EXPECT_LE(denoisedFlat, 0.25 * noisyFlat);
    EXPECT_LE(denoisedEdges, noisyEdges);
    EXPECT_LT(denoisedAll, bestBlur);
}

// Makes the reference (run it on its own with --gtest_also_run_disabled_tests): the scene at 1,024
// passes with another seed, written into the source tree.
TEST_F(DenoiserQualityTest, DISABLED_MakeTheReference) {
    Frame const frame = render(REFERENCE_PASSES, REFERENCE_SEED, DenoisingMode::None);
    std::string bytes;
    for (Rgb const& pixel : frame.beauty) {
        for (float const value : {pixel.r, pixel.g, pixel.b}) {
            auto const count = std::uint16_t(std::clamp(std::lround(value * REFERENCE_SCALE), 0L, 65535L));
            bytes.push_back(char(count & 0xff));
            bytes.push_back(char(count >> 8));
        }
    }
    std::ofstream(Testing::expectedFilePath(REFERENCE), std::ios::binary) << bytes;
}

} // namespace
} // namespace Tessra
