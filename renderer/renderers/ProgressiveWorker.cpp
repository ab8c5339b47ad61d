#include "renderer/renderers/ProgressiveRenderer.h"

#include "base/string/StringUtils.h"
#include "base/thread/Scheduler.h"
#include "renderer/api/IStats.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/randomSamplers/RandomSampler.h"
#include "renderer/renderers/CameraSampleShader.h"
#include "renderer/stats/Stats.h"

#include <cmath>

namespace Tessra {

namespace {

// The shortest time in milliseconds between two progress reports of the reporting worker.
constexpr std::int64_t REPORT_INTERVAL_MS = 1000;
// An importance this close to an integer gets exactly that many samples.
constexpr float WHOLE_SAMPLES_TOLERANCE = 0.0001f;

// The path weight of the first pass when precomputation is minimised: the share of the GI work
// that the first pass skips, never above 1.
float firstPassWeight(Abstract::Settings const& settings) {
    float const quality = settings.value<SettingId::ShadingFirstPassQuality>();
    int const ratio = settings.value<SettingId::ShadingGiToAaRatio>();
    float const product = (1.f - quality) * float(ratio);
    return product < 1.f ? 1.f : 1.f / product;
}

// The pixel visits of one worker task: its camera-sample shader and the first pass's weight.
class PixelVisits {
public:
    // `firstPassWeighting`: the first pass shades with the reduced first-pass weight.
    PixelVisits(ProgressiveRenderer const& renderer, bool const firstPassWeighting, std::int32_t const threadIndex)
        : mRenderer(renderer),
          mRandomSampler(*renderer.parts().solver.randomSampler),
          mShader(renderer, threadIndex),
          mFirstPassWeighting(firstPassWeighting),
          mFirstWeight(firstPassWeight(renderer.settings())) {}

    // Every camera sample of one visit of the pixel in pass `pass`. After the pixel's first
    // sample, antialiasing offsets the samples by the pre-filter.
    void visit(Pixel const pixel, std::int64_t const pass, bool const sampleImportance) {
        Abstract::PixelSampler* const sampler = mRandomSampler.getPixelSampler(pixel.x, pixel.y);
        int const samples = sampleCount(pixel, *sampler, sampleImportance);
        for (int j = 0; j < samples; ++j) {
            std::int32_t const sampleIndex = std::int32_t(pass * samples + j);
            float const pathWeight = pass == 0 && mFirstPassWeighting ? mFirstWeight : 1.f;
            mShader.shadeSample(pixel, *sampler, sampleIndex > 0 && mRenderer.antialiasingEnabled, pathWeight,
                                sampleIndex);
            sampler->nextPass();
        }
    }

private:
    // The pixel's samples in this pass: its importance, whose fraction a random draw rounds up or
    // down so that the expected count is the importance.
    int sampleCount(Pixel const pixel, Abstract::PixelSampler& sampler, bool const sampleImportance) const {
        float const wanted = sampleImportance ? mRenderer.importance().importanceAt(pixel.x, pixel.y) : 1.f;
        int samples = int(wanted);
        if (std::fabs(float(samples) - wanted) >= WHOLE_SAMPLES_TOLERANCE) {
            float r = 0.f;
            sampler.getR1(RandomId::Other, 1, &r);
            if (wanted - float(samples) > r) {
                ++samples;
            }
        }
        return samples;
    }

    ProgressiveRenderer const& mRenderer;
    Abstract::RandomSampler& mRandomSampler;
    CameraSampleShader mShader;
    bool const mFirstPassWeighting;
    float const mFirstWeight;
};

} // namespace

class ProgressiveRenderer::VisitClaims {
public:
    explicit VisitClaims(ProgressiveRenderer& renderer) : mRenderer(renderer), mSlot(renderer.takeTaskSlot()) {}

    WorkChunk claim() { return mRenderer.enterNextChunk(mSlot); }
    void release(WorkChunk) { mRenderer.leaveChunk(mSlot); }

private:
    ProgressiveRenderer& mRenderer;
    int const mSlot;
};

void ProgressiveRenderer::runNewProcessorExperimental(ParallelAlgorithmContext const& parallel) {
    if (!running()) {
        return;
    }
    std::int32_t const threadIndex = Scheduler::getWorkerThreadIndex().value();
    // The worker on the spawner thread reports progress, at its first chunk and then once per
    // interval, and refreshes the importance map.
    bool const reporting = parallel.onSpawnerThread;
    VisitClaims claims(*this);
    PixelVisits visits(*this, mFirstPassWeighting, threadIndex);
    ReportTimer reports(REPORT_INTERVAL_MS, true);
    Stats& stats = this->stats();
    std::int64_t const count = mPixels.size();
    WorkLoop const loop(runState(), budget(), reporting ? &reports : nullptr);
    loop.run(
        claims, [this] { return holdAccumulation(); },
        [&](WorkChunk const chunk) { reportProgress(chunk.first, float(chunk.first % count) / float(count)); },
        [&](WorkChunk const chunk) {
            if (reporting) {
                importanceMap().recompute();
            }
            bool const sampleImportance = importance().modifierCount() > 0;
            std::int64_t const pass = chunk.first / count;
            std::int64_t position = chunk.first % count;
            for (std::int64_t visit = chunk.first; visit < chunk.last && running(); ++visit) {
                visits.visit(mPixels[std::int32_t(position)], pass, sampleImportance);
                // The visit that completes a pass counts it.
                if (++position == count) {
                    stats.add(Statistic::PASSES, threadIndex);
                    position = 0;
                }
            }
            return true;
        });
}

void ProgressiveRenderer::reportProgress(std::int64_t const firstVisit, float const passFraction) const {
    bool const limited = mVisitBudget != UNLIMITED;
    std::int64_t const count = mPixels.size();
    int const passTotal = limited ? int(mVisitBudget / count) + passesAtStart : 0;
    if (logger()) {
        log(LogMessage(LogMessage::Type::Progress,
                       Str::getRenderPassMessage(int(stats().getStatistic(Statistic::PASSES)), passTotal)));
    }
    setProgress(getDrRenderedPixels() + firstVisit, limited ? mVisitBudget : 0, passFraction);
}

} // namespace Tessra
