#include "standalone/RenderRun.h"

#include "base/common/AutoPtr.h"
#include "base/common/Exception.h"
#include "base/common/ScopeGuard.h"
#include "base/io/FileReplacement.h"
#include "base/io/FilesRead.h"
#include "base/io/RecordingVfs.h"
#include "base/io/Vfs.h"
#include "base/system/InterprocessEvent.h"
#include "base/ui/WxStartup.h"
#include "renderer/api/ICore.h"
#include "renderer/api/IScene.h"
#include "renderer/api/LogMessage.h"
#include "renderer/colorMapping/PostProcessData.h"
#include "renderer/export/ExportFolders.h"
#include "renderer/export/ExportTarget.h"
#include "renderer/frameBuffer/IFrameBuffer.h"
#include "renderer/gi/GiSolvers.h"
#include "renderer/settings/ConfParser.h"
#include "standalone/AppSettings.h"
#include "standalone/ErrorLine.h"
#include "standalone/FailureList.h"
#include "standalone/MasterRun.h"
#include "standalone/PackFileVfs.h"
#include "standalone/RunFiles.h"
#include "standalone/SlaveRun.h"
#include "standalone/StandaloneLogger.h"
#include "standalone/StandaloneOptions.h"
#include "standalone/StandaloneSettings.h"
#include "standalone/frameBuffers/NoFbWindow.h"
#include "standalone/frameBuffers/OutputImages.h"
#include "standalone/frameBuffers/StandaloneEnvironment.h"
#include "standalone/frameBuffers/WxFbWindow.h"
#include "standalone/parsers/Context.h"
#include "standalone/parsers/ScnParserXml.h"
#include "standalone/ui/SplashScreen.h"

#include <atomic>
#include <iostream>
#include <memory>
#include <optional>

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

// Whether the run renders in the frame-buffer window. A slave's run, which its slave server drives,
// is always silent. Without a display a run that asked for the window renders silently, which is
// said on the standard error once per process, and in the log of every run.
bool rendersInWindow(StandaloneParams const& params, StandaloneLogger& logger) {
    if (params.silent || params.drSlave.hasValue()) {
        return false;
    }
    if (displayOpened()) {
        return true;
    }
    constexpr char const* NO_DISPLAY =
        "No display is available for the render window and the splash screen: rendering silently.";
    logger.writeToFileOnly(String(NO_DISPLAY));
    static std::atomic<bool> noted{false};
    if (!noted.exchange(true)) {
        std::cerr << NO_DISPLAY << std::endl;
    }
    return false;
}

// The render environment reaches the run's context until the returned guard is left.
auto bindEnvironment(StandaloneEnvironment& environment, Context& context) {
    environment.context = &context;
    return ScopeGuard([&environment] { environment.context = nullptr; });
}

struct SceneSource {
    SharedPtr<Io::Abstract::VirtualFileSystem> vfs;
    FilePath file;
};

// The scene's file system, which notes every file read through it in `record`; a pack file, whose
// entries are no files of their own, is noted itself.
SceneSource openScene(FilePath const& scene, SharedPtr<Io::FilesRead> const& record) {
    if (PackFileVfs::isPackFile(scene)) {
        record->note(scene);
        return {makeSharedPtr<Io::RecordingVfs>(makeSharedPtr<PackFileVfs>(scene), record),
                FilePath(String("export.scn"))};
    }
    return {makeSharedPtr<Io::RecordingVfs>(makeSharedPtr<Io::DirectoryVfs>(FilePath(scene.parentDirectory())), record),
            FilePath(scene.fileName())};
}

// Tells a program that waits outside this one that the scene is read. Where another user holds the
// event's name, the log names the one this run sets instead.
void signalParsingDone(StandaloneLogger& logger) {
    String const name(PARSING_DONE_EVENT);
    InterprocessEvent event(name, InterprocessEvent::CreateMode::CreateOrOpen);
    if (event.name() != name) {
        logger.log(LogMessage(LogMessage::Type::Warning, LogMessage::NO_ID,
                              String("The event ") + name.quoted() + String(" is another user's: this run sets ") +
                                  event.name().quoted() + String(" instead"),
                              String()));
    }
    event.set();
}

// Reads the scene and the "-c" files into the run's context, under the splash picture of a
// windowed run; a slave's limits follow.
void prepareScene(StandaloneParams const& params, Context& context, StandaloneSettings& settings,
                  StandaloneLogger& logger, bool const windowed) {
    {
        std::optional<SplashScreen> splash;
        if (windowed && params.splashImage.hasValue()) {
            splash.emplace(params.splashImage.value(), logger);
        }
        SharedPtr<Io::FilesRead> const filesRead = context.scene->getFilesRead();
        {
            SceneSource const source = openScene(params.scene, filesRead);
            ScnParserXml parser(source.file, &logger, source.vfs);
            parser.parse(&context);
        }
        Array<FilePath> const confFiles = readConfFiles(params.arguments);
        for (FilePath const& file : confFiles) {
            ConfParser().parseFile(file, &settings, ConfParserFlag::LogErrors, &logger);
            filesRead->note(file);
        }
    }
    if (context.benchmark.enabled) {
        settings.setValue<SettingId::SystemSceneReportFile>(context.benchmark.statsFile.nativeStr());
        settings.set(RENDER_STAMP_USE_SETTING_ID, Abstract::Settings::Property::makeBool(true));
        signalParsingDone(logger);
    }
    if (params.drSlave.hasValue()) {
        SlaveRun::applySlaveSettings(settings);
    }
}

// A master's run ("-drSlaves", "-drDiscover") sends its scene to render slaves.
bool isMaster(StandaloneParams const& params) {
    return params.drSlaves.size() > 0 || params.drDiscover.hasValue();
}

// An export takes the frame's place: its image would be black, so none is saved, which is said
// when outputs were asked for.
bool exportsInsteadOfRendering(StandaloneSettings const& settings, Array<OutputRequest> const& outputs,
                               StandaloneLogger& logger) {
    String exportPath = settings.value<SettingId::SystemSceneExportPath>();
    exportPath.trim();
    if (!exportPath.isEmpty() && outputs.size() > 0) {
        logger.log(LogMessage(LogMessage::Type::Warning, LogMessage::NO_ID,
                              String("The scene is exported to '") + exportPath +
                                  String("' instead of rendered: no output image is saved"),
                              String()));
    }
    return !exportPath.isEmpty();
}

// A render report that could not be put in place fails the run before it costs a render: the dry
// run of its writer's replacement (writeRenderReport).
void checkReportFile(StandaloneSettings const& settings) {
    String path = settings.value<SettingId::SystemSceneReportFile>();
    path.trim();
    if (path.isEmpty()) {
        return;
    }
    try {
        Io::checkReplaceableAs(String("the file '") + path + String("'"), FilePath(path));
    } catch (Exception const& error) {
        throw Exception(String("The render report cannot be written: ") + error.getMessage());
    }
}

// An export that could not be written, or that would replace a file the scene was read from, fails
// the run before anything is written: first its dry run, which judges its folders as it makes them
// and stages its top-level files, so that no folder refused is followed by the comparison.
void checkExportTarget(StandaloneSettings const& settings, Context const& context) {
    String path = settings.value<SettingId::SystemSceneExportPath>();
    path.trim();
    if (!path.isEmpty()) {
        ExportTarget const target = exportTargetOf(path);
        checkExportable(target);
        refuseExportOverSources(target, *context.scene->getFilesRead());
    }
}

// What would fail the run after its render fails it before. First the export: its dry run, and
// over the scene's own files, which the export names with its geometry and assets; then, over every
// file of the run, one over a file the scene or its settings were read from and two on one file;
// last every writer's dry run, each fault a line: the report, the GI caches, the benchmark's results
// and every image.
void checkBeforeRender(StandaloneParams const& params, StandaloneSettings const& settings, Context const& context,
                       Array<OutputRequest> const& outputs, bool const exportsInstead, FilePath const& log) {
    checkExportTarget(settings, context);
    RunWrites const writes{outputs, context.renderElements, exportsInstead, params.filesAfterRuns, log};
    refuseRunFileConflicts(runFilesOf(writes, settings), *context.scene->getFilesRead());
    FailureList failures;
    failures.attempt([&] { checkReportFile(settings); });
    failures.attempt([&] { checkGiCacheSaves(settings); });
    if (params.checkFilesAfterRuns) {
        failures.attempt(params.checkFilesAfterRuns);
    }
    if (!exportsInstead) {
        failures.attempt([&] { checkOutputDestinations(outputs, context.renderElements, settings.getImageSize()); });
    }
    failures.throwIfAny();
}

// Saves the output images when `save`, then fails the run for a render report or a GI cache that
// could not be written: the images are saved first, so that a failed report or cache does not cost
// the render, and a run that fails in several ways says each, a line each, the cache's naming its
// file and the cause.
void finishRun(Array<OutputRequest> const& outputs, Context const& context, StandaloneSettings const& settings,
               StandaloneLogger const& logger, bool const save) {
    FailureList failures;
    if (save) {
        try {
            saveOutputRequests(outputs, *context.frameBuffer, context.renderElements);
        } catch (Exception const& error) {
            failures.add(error.getMessage());
        }
    }
    for (LogMessage const& failure : logger.runFailures()) {
        failures.add(failure.id() == LogMessage::ID_GI_CACHE_NOT_SAVED ? giCacheSaveFailure(settings, failure.text())
                                                                       : failure.text());
    }
    failures.throwIfAny();
}

// The run once its log is open: reads the scene and the settings, judges every file the run will
// write, renders and saves the images.
void renderLogged(StandaloneParams const& params, Array<OutputRequest> const& outputs, Context& context,
                  StandaloneLogger& logger) {
    StandaloneSettings settings;
    storeDefaultSettings(settings);
    context.settings = &settings;
    context.benchmark.enabled = params.benchmark;
    context.benchmark.statsFile =
        params.statsFile.hasValue() ? params.statsFile.value() : FilePath(String("stats.xml"));
    auto const binding = bindEnvironment(*params.environment, context);
    bool const windowed = rendersInWindow(params, logger);
    if (windowed) {
        logger.showInErrorWindow(context.core);
    }

    // A slave's failure before rendering goes to its master too.
    try {
        prepareScene(params, context, settings, logger, windowed);
    } catch (std::exception const& error) {
        if (params.drSlave.hasValue()) {
            SlaveRun::reportFailure(*context.core, String::fromUtf8(error.what()));
        }
        throw;
    }
    bool const exportsInstead = exportsInsteadOfRendering(settings, outputs, logger);
    if (params.renderFrames) {
        checkBeforeRender(params, settings, context, outputs, exportsInstead, logger.logFilePath());
    }
    context.frameBuffer->initFb(&settings, context.renderElements);
    context.frameBuffer->updateRenderStamp(String(settings.get(RENDER_STAMP_SETTING_ID)),
                                           settings.get(RENDER_STAMP_USE_SETTING_ID).getBool());
    context.frameBuffer->setPostProcessData(settings.getPostProcessData());

    // The slaves' scene is exported before the frame and stays until the frame has ended.
    std::optional<MasterRun::ScenePack> slavesScene;
    if (params.renderFrames && isMaster(params)) {
        slavesScene.emplace(context);
        MasterRun::connectSlaves(context, params, slavesScene->path());
    }

    if (params.renderFrames) {
        std::cout << "\n\n";
        if (windowed) {
            WxFbWindow window(context);
            params.environment->render(&window, false);
        } else if (params.drSlave.hasValue()) {
            NoFbWindow window;
            SlaveRun::Dumper dumper(*context.core, *context.frameBuffer);
            params.environment->render(&window, true);
            dumper.finish();
            return;
        } else {
            NoFbWindow window;
            params.environment->render(&window, true);
        }
        if (slavesScene) {
            MasterRun::logMergedPasses(context);
        }
    }
    if (params.afterRender) {
        params.afterRender(*context.core, *context.frameBuffer);
    }

    finishRun(outputs, context, settings, logger, params.renderFrames && context.saveOutputs && !exportsInstead);
}

} // namespace

void runRender(StandaloneParams const& params) {
    // A bad output fails the run before it costs a render.
    Array<OutputRequest> const outputs = readOutputRequests(params.arguments);
    if (params.renderFrames) {
        checkOutputRequests(outputs);
    }
    Context context;
    RunCore const core(context, params.drSlave);
    StandaloneLogger logger(context.core->getStats(),
                            params.logFolder.hasValue() ? params.logFolder.value() : FilePath());
    context.logger = &logger;
    // The program tells the error that ends the run on the standard error; the run's log keeps it.
    try {
        renderLogged(params, outputs, context, logger);
    } catch (std::exception const& error) {
        logger.writeToFileOnly(String::fromUtf8(errorLine(error).c_str()));
        throw;
    }
}

} // namespace Tessra
