#include "standalone/MaterialPreview.h"

#include "base/common/Exception.h"
#include "base/common/ScopeGuard.h"
#include "base/image/ImageSaver.h"
#include "base/io/FileReplacement.h"
#include "base/io/Vfs.h"
#include "base/string/ToStr.h"
#include "renderer/api/ICore.h"
#include "renderer/frameBuffer/IFrameBuffer.h"
#include "renderer/colorMapping/PostProcessData.h"
#include "standalone/MaterialPreviewRequest.h"
#include "standalone/NullLogger.h"
#include "standalone/StandaloneSettings.h"
#include "standalone/frameBuffers/RgbaBitmapIterator.h"
#include "standalone/parsers/Definitions.h"
#include "standalone/parsers/MtlParserXml.h"
#include "standalone/parsers/NodeNaming.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

constexpr char const* CORE_NAME = "MtlPreview";
// Diagnostics of the material text name this file.
constexpr char const* TEXT_FILE_NAME = "STDIN";
// The material of a request's library that the preview shows.
constexpr char const* SHOWN_MATERIAL = "0";

// The qualities a preview takes: a swatch is a small, quick image; beyond this a request would
// hold the editor waiting for minutes (the quality is about the number of passes).
constexpr float LOWEST_QUALITY = 0.f;
constexpr float HIGHEST_QUALITY = 1024.f;

// The mode's core instance and frame buffer, returned to the core however the mode ends.
class PreviewCore {
public:
    PreviewCore() : mCore(ICore::createInstance(String(CORE_NAME))) {
        try {
            mFrameBuffer = mCore->createFb();
        } catch (...) {
            ICore::destroyInstance(mCore);
            throw;
        }
    }
    PreviewCore(PreviewCore const&) = delete;
    PreviewCore& operator=(PreviewCore const&) = delete;
    ~PreviewCore() {
        mCore->destroyFb(mFrameBuffer);
        ICore::destroyInstance(mCore);
    }

    ICore& core() const noexcept { return *mCore; }
    IFrameBuffer& frameBuffer() const noexcept { return *mFrameBuffer; }

private:
    ICore* mCore;
    IFrameBuffer* mFrameBuffer = nullptr;
};

// One request's scene, destroyed however the request ends.
class PreviewScene {
public:
    explicit PreviewScene(ICore& core) : mCore(core), mScene(core.createScene()) {}
    PreviewScene(PreviewScene const&) = delete;
    PreviewScene& operator=(PreviewScene const&) = delete;
    ~PreviewScene() { mCore.destroyScene(mScene); }

    IScene* get() const noexcept { return mScene; }

private:
    ICore& mCore;
    IScene* mScene;
};

// Parses the request's library with a fresh parser, tables, naming and file system, and returns
// the set of the material that the preview shows.
IMaterialSet parseShownMaterial(MaterialPreviewRequest const& request, FilePath const& root, NullLogger& logger,
                                StandaloneSettings& settings) {
    NodeNaming naming;
    MapDefinitions maps;
    MaterialDefinitions materials;
    SharedPtr<Io::Abstract::VirtualFileSystem> const files = makeSharedPtr<Io::DirectoryVfs>(root);
    MtlParserXml parser(FilePath(String(TEXT_FILE_NAME)), &logger, &settings, &naming, &maps, &materials, files);
    parser.parseLibrary(String("<mtlLib>") + request.materialText + String("</mtlLib>"));
    auto const shown = materials.find(String(SHOWN_MATERIAL));
    if (shown == materials.end() || !shown->second.set) {
        throw Exception(String("The material library defines no material named \"0\""));
    }
    return *shown->second.set;
}

// The request's quality within the preview's range; one outside it, or no number, is said.
float previewQuality(float const quality, NullLogger& logger) {
    float const used = std::isnan(quality) ? 1.f : std::clamp(quality, LOWEST_QUALITY, HIGHEST_QUALITY);
    if (!(used == quality)) {
        logger.log(LogMessage(LogMessage::Type::Warning,
                              String("The material preview's quality ") + toStr(quality) + String(" is outside ") +
                                  toStr(LOWEST_QUALITY) + String(" to ") + toStr(HIGHEST_QUALITY) +
                                  String(": the preview is rendered with quality ") + toStr(used)));
    }
    return used;
}

void renderRequest(MaterialPreviewRequest const& request, FilePath const& root, PreviewCore const& preview,
                   ICore::MtlSceneConfig& config, StandaloneSettings& settings, NullLogger& logger) {
    // A preview that could not be saved is refused with the reason before it costs a render.
    Io::checkReplaceableAs(String("The preview image '") + request.file.genericStr() + String("'"), request.file);
    settings.setValue<SettingId::ImageWidth>(request.width);
    settings.setValue<SettingId::ImageHeight>(request.height);
    // So is a frame its format's encoder cannot write, before the frame is made.
    checkImageDestination(request.file, ImageFormat::FROM_FILE_NAME, Pixel(request.width, request.height));
    config.quality = previewQuality(request.quality, logger);
    config.materials = Array<IMaterialSet>{parseShownMaterial(request, root, logger, settings)};

    IFrameBuffer& frameBuffer = preview.frameBuffer();
    {
        PreviewScene const scene(preview.core());
        preview.core().setupMtlPreviewScene(config, scene.get(), &settings);
        frameBuffer.initFb(&settings, Stack<SharedPtr<IRenderElement>>());
        frameBuffer.setPostProcessData(settings.getPostProcessData());
        ICore& core = preview.core();
        core.beginSession(scene.get(), &settings, &frameBuffer, &logger, ICore::AdditionalInfo());
        // The session ends however the frame ends.
        ScopeGuard const endSession([&core] { core.endSession(); });
        core.renderFrame();
    }
    // The whole beauty, in parallel, colour-mapped, its first row at the top of the file.
    Bitmap<Rgb, false> const image = frameBuffer.getRegion(
        -1, GetRegionFlags::PARALLEL | GetRegionFlags::COLOR_MAPPED | GetRegionFlags::FLIP_VERTICAL, Bucket());
    RgbaBitmapIterator<false> iterator(image);
    saveImage(request.file, iterator, false, ImageFormat::FROM_FILE_NAME);
}

} // namespace

void runMaterialPreview(FilePath const& root, std::streambuf& input, std::ostream& output, std::ostream& messages) {
    StandaloneSettings settings;
    storeDefaultSettings(settings);
    ICore::MtlSceneConfig config;
    PreviewCore const preview;
    NullLogger logger(messages);
    MaterialPreviewRequestReader reader(input);

    bool first = true;
    for (;;) {
        Optional<MaterialPreviewRequest> const request = reader.next();
        if (!request.hasValue()) {
            if (first) {
                throw Exception(String("Wrong stdin input"));
            }
            return;
        }
        first = false;
        renderRequest(request.value(), root, preview, config, settings, logger);
        output << '.' << std::flush;
        preview.frameBuffer().clearFb(settings.getRenderRegion(), true);
        if (request.value().endedInput) {
            return;
        }
    }
}

} // namespace Tessra
