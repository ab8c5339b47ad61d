#include "standalone/RenderRun.h"

#include "base/common/AutoPtr.h"
#include "base/io/Vfs.h"
#include "base/system/InterprocessEvent.h"
#include "renderer/api/ICore.h"
#include "renderer/frameBuffer/IFrameBuffer.h"
#include "renderer/frameBuffer/PostProcessData.h"
#include "renderer/settings/ConfParser.h"
#include "standalone/AppSettings.h"
#include "standalone/PackFileVfs.h"
#include "standalone/SlaveRun.h"
#include "standalone/StandaloneLogger.h"
#include "standalone/StandaloneOptions.h"
#include "standalone/StandaloneSettings.h"
#include "standalone/frameBuffers/NoFbWindow.h"
#include "standalone/frameBuffers/OutputImages.h"
#include "standalone/frameBuffers/StandaloneEnvironment.h"
#include "standalone/parsers/Context.h"
#include "standalone/parsers/ScnParserXml.h"

#include <atomic>
#include <iostream>
#include <memory>

namespace Tessra {

namespace {

constexpr char const* PARSING_DONE_EVENT = "TessraStandaloneParsingDone";

// The core objects of one run, returned to the core in the reverse order of their making
// whatever way the run ends.
class RunCore {
public:
    // A slave's core links to its slave server before it makes its frame buffer, which reads
    // whether the link is up.
    RunCore(Context& context, Optional<String> const& slaveServer) : mContext(context) {
        mContext.core = ICore::createInstance(String());
        if (slaveServer.hasValue()) {
            try {
                SlaveRun::openLink(*mContext.core, slaveServer.value());
            } catch (...) {
                ICore::destroyInstance(mContext.core);
                mContext.core = nullptr;
                throw;
            }
        }
        mContext.frameBuffer = mContext.core->createFb();
        mContext.scene = mContext.core->createScene();
    }
    RunCore(RunCore const&) = delete;
    RunCore& operator=(RunCore const&) = delete;
    ~RunCore() {
        mContext.core->destroyFb(mContext.frameBuffer);
        mContext.core->destroyScene(mContext.scene);
        ICore::destroyInstance(mContext.core);
        mContext.frameBuffer = nullptr;
        mContext.scene = nullptr;
        mContext.core = nullptr;
    }

private:
    Context& mContext;
};

// Every run is silent until the frame-buffer window and the splash screen exist; say so once.
void noteWindowlessRun(StandaloneParams const& params) {
    static std::atomic<bool> noted{false};
    if ((!params.silent || params.splashImage.hasValue()) && !noted.exchange(true)) {
        std::cerr << "The render window and the splash screen are not available in this build: rendering "
                     "silently."
                  << std::endl;
    }
}

// The render environment reaches this run's context while the run lasts.
class EnvironmentBinding {
public:
    EnvironmentBinding(StandaloneEnvironment& environment, Context& context) : mEnvironment(environment) {
        mEnvironment.context = &context;
    }
    EnvironmentBinding(EnvironmentBinding const&) = delete;
    EnvironmentBinding& operator=(EnvironmentBinding const&) = delete;
    ~EnvironmentBinding() { mEnvironment.context = nullptr; }

private:
    StandaloneEnvironment& mEnvironment;
};

struct SceneSource {
    SharedPtr<Io::Abstract::VirtualFileSystem> vfs;
    FilePath file;
};

SceneSource openScene(FilePath const& scene) {
    if (PackFileVfs::isPackFile(scene)) {
        return {makeSharedPtr<PackFileVfs>(scene), FilePath(String("export.scn"))};
    }
    return {makeSharedPtr<Io::DirectoryVfs>(FilePath(scene.parentDirectory())), FilePath(scene.fileName())};
}

void signalParsingDone() {
    InterprocessEvent event(String(PARSING_DONE_EVENT), InterprocessEvent::CreateMode::CreateOrOpen);
    event.set();
}

// Reads the scene and the "-c" files into the run's context; a slave's limits follow.
void prepareScene(StandaloneParams const& params, Context& context, StandaloneSettings& settings,
                  StandaloneLogger& logger) {
    {
        SceneSource const source = openScene(params.scene);
        ScnParserXml parser(source.file, &logger, source.vfs);
        parser.parse(&context);
    }
    Array<FilePath> const confFiles = readConfFiles(params.arguments);
    for (FilePath const& file : confFiles) {
        ConfParser().parseFile(file, &settings, ConfParserFlag::LogErrors, &logger);
    }
    if (context.benchmark.enabled) {
        settings.setValue<SettingId::SystemSceneReportFile>(context.benchmark.statsFile.nativeStr());
        settings.set(RENDER_STAMP_USE_SETTING_ID, Abstract::Settings::Property::makeBool(true));
        signalParsingDone();
    }
    if (params.drSlave.hasValue()) {
        SlaveRun::applySlaveSettings(settings);
    }
}

} // namespace

void runRender(StandaloneParams const& params) {
    Context context;
    RunCore const core(context, params.drSlave);
    StandaloneLogger logger(context.core->getStats(),
                            params.logFolder.hasValue() ? params.logFolder.value() : FilePath());
    context.logger = &logger;
    StandaloneSettings settings;
    storeDefaultSettings(settings);
    context.settings = &settings;
    context.benchmark.enabled = params.benchmark;
    context.benchmark.statsFile = params.statsFile.hasValue() ? params.statsFile.value() : FilePath(String("stats.xml"));
    EnvironmentBinding const binding(*params.environment, context);
    noteWindowlessRun(params);

    // A slave's failure before rendering goes to its master too.
    try {
        prepareScene(params, context, settings, logger);
    } catch (std::exception const& error) {
        if (params.drSlave.hasValue()) {
            SlaveRun::reportFailure(*context.core, String::fromUtf8(error.what()));
        }
        throw;
    }
    context.frameBuffer->initFb(&settings, context.renderElements);
    context.frameBuffer->updateRenderStamp(String(settings.get(RENDER_STAMP_SETTING_ID)),
                                           settings.get(RENDER_STAMP_USE_SETTING_ID).getBool());
    context.frameBuffer->setPostProcessData(settings.getPostProcessData());

    if (params.renderFrames) {
        NoFbWindow window;
        std::cout << "\n\n";
        if (params.drSlave.hasValue()) {
            SlaveRun::Dumper dumper(*context.core, *context.frameBuffer);
            params.environment->render(&window, true);
            dumper.finish();
            return;
        }
        params.environment->render(&window, true);
    }
    if (params.afterRender) {
        params.afterRender(*context.core, *context.frameBuffer);
    }

    if (params.renderFrames && context.saveOutputs) {
        for (OutputRequest const& request : readOutputRequests(params.arguments)) {
            saveOutputImages(request.path, *context.frameBuffer, context.renderElements, request.colorMapped,
                             request.withAlpha);
        }
    }
}

} // namespace Tessra
