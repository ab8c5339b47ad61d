// The VCM engine's driver: settings, batches of passes, the worker loop, photon collection and the
// kd-tree between batches, the radius schedule, stop conditions and progress.
#include "renderer/renderers/VcmRenderer.h"

#include "base/color/ColorTransform.h"
#include "base/common/Exception.h"
#include "base/common/ScopeGuard.h"
#include "base/string/StringUtils.h"
#include "base/string/ToStr.h"
#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/cameras/Camera.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/randomSamplers/RandomSampler.h"
#include "renderer/renderers/FrameContents.h"
#include "renderer/renderers/OrderedSplats.h"
#include "renderer/renderers/Splatting.h"
#include "renderer/shading/WorkLoop.h"
#include "renderer/stats/Stats.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

// How often in milliseconds the master worker reports progress.
constexpr std::int64_t PROGRESS_INTERVAL_MS = 1000;
// The largest leaf of the photon tree.
constexpr unsigned int PHOTON_LEAF_SIZE = 20;

Rgb toLinearRgb(WideRGB const& color) noexcept {
    return Rgb::fromFloat4(linWideRGB2linRGBMatrix.transformPoint(color.toFloat4()));
}

} // namespace

// The shared state of one batch's worker tasks.
struct VcmRenderer::Batch {
    Batch(std::int64_t const total, std::int64_t const pixels)
        : work(total, CHUNK_SAMPLES), order(pixels, CHUNK_SAMPLES, total) {}

    ChunkCounter work;
    PixelVisitOrder order;
    bool photonsOnly = false;
    // The light vertices of each chunk, joined in chunk order after the batch.
    std::vector<std::vector<VcmPhoton>> chunkPhotons;
    // The camera splats, added in chunk order.
    OrderedSplats* splats = nullptr;
};

VcmRenderer::VcmRenderer(EngineParts const& parts) : SplattingEngine(parts) {}

VcmRenderer::~VcmRenderer() = default;

std::int64_t VcmRenderer::iterationsPerBatch(std::int64_t const photonCount, std::int64_t const pixelCount) noexcept {
    return std::int64_t(std::ceil(float(photonCount) / float(pixelCount)));
}

float VcmRenderer::reducedRadius(float const current, float const a, std::int64_t const index) noexcept {
    float const i = float(index);
    return current * std::sqrt((i + a) / (i + 1.f));
}

float VcmRenderer::photonAreaScale(std::int64_t const index) const noexcept {
    if (!(mRadius > 0.f)) {
        return 1.f;
    }
    float const next = reducedRadius(mRadius, mAlpha, index) / mRadius;
    return next * next;
}

void VcmRenderer::prepareFrame() {
    readFrameSettings();
    // The two tracers pass semi-transparent surfaces stochastically and media through; the engine
    // hands them their paths one at a time.
    mLightTracer = std::make_unique<Tracer>(parts().solver, this, ParticleTracerConfig::lightPaths(mMaxLightDepth, 0));
    mEyeTracer = std::make_unique<Tracer>(parts().solver, this, ParticleTracerConfig::cameraPaths(mMaxEyeDepth, 0));
}

void VcmRenderer::readFrameSettings() {
    readSplatFrame();
    Abstract::Settings const& settings = this->settings();
    mMaxEyeDepth = settings.value<SettingId::ShadingMaxRayDepth>();
    mMaxLightDepth = mMaxEyeDepth;
    mMode = settings.value<SettingId::GiVcmMode>();
    if (std::int32_t(mMode) < std::int32_t(VcmMode::PathTracing) || std::int32_t(mMode) > std::int32_t(VcmMode::VCM)) {
        throw Exception(String("The VCM engine has no \"gi.vcm.mode\" value ") + toStr(int(mMode)));
    }
    // Merges are always weighed by MIS, so uniform weights for the other techniques of full VCM
    // would count light twice: that mode always weighs by MIS.
    mMisEnabled = settings.value<SettingId::GiVcmMis>() || mMode == VcmMode::VCM;
    mAlpha = settings.value<SettingId::GiPpmAlpha>();
    mRadius = settings.value<SettingId::GiPpmInitialRadius>();
}

void VcmRenderer::logMessage(String const& text) const {
    log(LogMessage(LogMessage::Type::Progress, text));
}

void VcmRenderer::planBatches(std::int64_t const lightPaths) noexcept {
    mLightPathsPerBatch = merges() ? float(lightPaths) : 0.f;
}

void VcmRenderer::beginBatch(std::int64_t const index) noexcept {
    mPhotonEtaScale = photonAreaScale(index);
}

void VcmRenderer::endBatch(std::int64_t const index) noexcept {
    mRadius = reducedRadius(mRadius, mAlpha, index);
}

void VcmRenderer::render() {
    // The frame's settings and the shuffled pixel list; an empty region renders nothing (the
    // batch size divides by its pixel count).
    if (Abstract::Logger* const host = logger()) {
        host->progress(0.);
    }
    prepareFrame();
    buildShuffledPixelList(mPixels, region, frameBuffer().getImageSize(), PixelListOrder::COLUMNS,
                           *parts().specialSampler);
    std::int64_t const n = mPixels.size();
    if (n == 0 || imagePixelCount() <= 0) {
        return;
    }

    // Passes per batch, light paths per batch, and the light the frame has.
    std::int64_t const perBatch = iterationsPerBatch(settings().value<SettingId::GiPhotonsEmitted>(), n);
    planBatches(perBatch * n);
    if (!checkLightAndMedia("VCM engine")) {
        return;
    }

    // The limits.
    std::int32_t const passLimit = startBudget().passLimit;
    mSampleBudget = n * std::int64_t(passLimit);

    // The photon map: the merging modes first trace one batch of photons only, which neither counts as
    // passes nor against the pass limit: every pass then merges.
    std::int64_t batchIndex = 0;
    mPhotonMapPending = merges();
    if (mPhotonMapPending) {
        beginBatch(batchIndex);
        logMessage(String("Tracing photons"));
        if (!runBatch(perBatch, true)) {
            return;
        }
        mPhotonMapPending = false;
        endBatch(batchIndex++);
    }

    // Batches of passes.
    std::int64_t done = 0;
    while (running() && (passLimit == 0 || done < passLimit) && !timeIsUp()) {
        std::int64_t const batch = passLimit != 0 ? std::min<std::int64_t>(passLimit - done, perBatch) : perBatch;
        logMessage(
            Str::getRenderPassMessage(int(passesAtStart + done), passLimit != 0 ? passesAtStart + passLimit : 0));
        beginBatch(batchIndex);
        bool const complete = runBatch(batch, false);
        if (!complete) {
            break;
        }
        endBatch(batchIndex++);
        done += batch;
    }
}

bool VcmRenderer::runBatch(std::int64_t const iterations, bool const photonsOnly) {
    std::int64_t const n = mPixels.size();
    std::int64_t const total = n * iterations;
    Batch batch(total, n);
    batch.photonsOnly = photonsOnly;
    if (merges()) {
        batch.chunkPhotons.resize(std::size_t((total + CHUNK_SAMPLES - 1) / CHUNK_SAMPLES));
    }
    mSequencer.reset(n);
    OrderedSplats splats(film());
    batch.splats = &splats;
    SharedPtr<Task> const spawner =
        asyncEvalMaxThreads(TASK_PRIORITY_NORMAL, *parts().solver.scheduler,
                            [this, &batch](ParallelAlgorithmContext const& c) { runWorker(batch, c.onSpawnerThread); });
    spawner->wait();
    {
        AccumulationGate::SharedHold const gate = holdAccumulation();
        splats.flush();
    }
    if (!running()) {
        // A cut batch keeps the samples it accumulated and drops its photons.
        return false;
    }
    if (merges()) {
        // The chunks' photons in chunk order, hence in sample order, then the tree over them.
        std::size_t count = 0;
        for (std::vector<VcmPhoton> const& block : batch.chunkPhotons) {
            count += block.size();
        }
        mPhotons.clear();
        mPhotons.reserve(count);
        for (std::vector<VcmPhoton>& block : batch.chunkPhotons) {
            mPhotons.insert(mPhotons.end(), block.begin(), block.end());
            std::vector<VcmPhoton>().swap(block);
        }
        mPhotonTree.build(mPhotons.cbegin(), mPhotons.cend(), PHOTON_LEAF_SIZE, parts().solver.scheduler);
    }
    return true;
}

void VcmRenderer::runWorker(Batch& batch, bool const master) {
    ScopeGuard const exit([this] { mSequencer.taskEnded(); });
    ThreadBuffer buffer(parts().solver, Scheduler::getWorkerThreadIndex().valueOr(0));
    // Only the master reports.
    ReportTimer progress(PROGRESS_INTERVAL_MS, false);
    WorkLoop const loop(runState(), budget(), master ? &progress : nullptr);
    loop.run(
        batch.work, [this] { return holdAccumulation(); }, [&](WorkChunk const chunk) { reportProgress(chunk.first); },
        [&](WorkChunk const chunk) {
            // The chunk's camera splats, handed over in chunk order when it ends.
            OrderedSplats::Holder held(*batch.splats);
            held.enter(chunk.first / CHUNK_SAMPLES);
            for (std::int64_t v = chunk.first; v < chunk.last && running(); ++v) {
                if (!renderSample(batch, v, buffer, held)) {
                    return false;
                }
            }
            if (!batch.chunkPhotons.empty()) {
                batch.chunkPhotons[std::size_t(chunk.first / CHUNK_SAMPLES)].swap(buffer.photons);
                buffer.photons.clear();
            }
            return true;
        });
}

void VcmRenderer::reportProgress(std::int64_t const first) const {
    std::int64_t const n = mPixels.size();
    setProgress(pathCount(), mSampleBudget, float(first % n) / float(n));
}

bool VcmRenderer::renderSample(Batch const& batch, std::int64_t const v, ThreadBuffer& buffer,
                               OrderedSplats::Holder& splats) {
    PixelVisitOrder::Visit const visit = batch.order(v);
    if (!mSequencer.enter(visit.pixel, visit.sample, runState())) {
        return false;
    }
    Pixel const pixel = mPixels[std::int32_t(visit.pixel)];
    Abstract::PixelSampler* const sampler = parts().solver.randomSampler->getPixelSampler(pixel.x, pixel.y);
    buffer.sampler = sampler;
    WideRGB const c = connectPaths(pixel, buffer);
    if (!batch.photonsOnly) {
        stats().add(Statistic::SAMPLES, buffer.threadIndex);
        film().accumulate(pixel, toLinearRgb(c), 1.f, 1.f, nullptr);
        splats.countPath();
        // The pass count grows with the last sample of each pass, as the other engines' do, not
        // at the end of a batch: a batch holds many passes, and a frame that ends in one (a
        // slave's always does) still counts the passes it rendered.
        if ((v + 1) % std::int64_t(mPixels.size()) == 0) {
            stats().add(Statistic::PASSES, buffer.threadIndex);
        }
    }
    // Every sample, photon-only ones too, moves its pixel's sampler on.
    sampler->nextPass();
    mSequencer.leave(visit.pixel, visit.sample);
    return true;
}

} // namespace Tessra
