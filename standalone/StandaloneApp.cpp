/*
 * Carries the program from its raw arguments to its exit status: standaloneMain sets up the
 * library through a scope object, a lone help or preview argument is answered at once, and
 * everything else is parsed into options that drive one render per iteration. The iterations share
 * those options; benchmark mode changes the statistics path in them before each render and gathers
 * the reports for one results file. Thrown failures end in standaloneMain as status 1, while a
 * nonzero result from the option reader is returned as it is.
 */
#include "standalone/StandaloneApp.h"

#include "base/common/Exception.h"
#include "base/io/OwnedFolder.h"
#include "base/io/PrivateFolderNames.h"
#include "base/string/StringUtils.h"
#include "base/string/ToStr.h"
#include "base/system/Utils.h"
#include "base/ui/GUIUtils.h"
#include "renderer/api/ICore.h"
#include "standalone/AppSettings.h"
#include "standalone/Banner.h"
#include "standalone/BenchmarkResults.h"
#include "standalone/ErrorLine.h"
#include "standalone/MaterialPreview.h"
#include "standalone/RenderRun.h"
#include "standalone/StandaloneOptions.h"
#include "standalone/Usage.h"
#include "standalone/frameBuffers/StandaloneEnvironment.h"

#include <clocale>
#include <exception>
#include <iostream>
#include <memory>

namespace Tessra {

namespace {

constexpr char const* SCENE_WILDCARD = "Tessra XML Scene (*.scn)|*.scn";
constexpr char const* SCENE_DIALOG_TITLE = "Select Tessra scene to render...";

std::unique_ptr<Io::OwnedFolder> makeBenchmarkFolder() {
    try {
        return std::make_unique<Io::OwnedFolder>(FilePath::getTemporaryDirectoryPath(), String(Io::BENCHMARK_FOLDER));
    } catch (Exception const& error) {
        throw Exception(String("Cannot create the benchmark's temporary folder: ") + error.getMessage());
    }
}

String iterationStatsName(int const iteration) {
    return String("iteration_") + toStr(iteration) + String("_stats.xml");
}

int renderIterations(StandaloneOptions& options, String const& timestamp) {
    if (!options.params.benchmark) {
        // A run that fails by throwing skips the remaining iterations, so the return below is
        // reached only when no run threw.
        for (int iteration = 0; iteration < options.iterations; ++iteration) {
            runRender(options.params);
        }
        return 0;
    }
    std::unique_ptr<Io::OwnedFolder> const folder = makeBenchmarkFolder();
    if (options.result != 0) {
        return options.result;
    }
    // Set before the first run, so that each run can judge the results' files before it renders
    // and not after the whole benchmark.
    options.params.filesAfterRuns = BenchmarkResults::destinations();
    options.params.checkFilesAfterRuns = &BenchmarkResults::checkSavable;
    BenchmarkResults results;
    for (int iteration = 0; iteration < options.iterations; ++iteration) {
        // The core writes the report by its path in the private folder, which leads to the folder
        // made (Io::OwnedFolder); the run reads and removes it through the folder's descriptor.
        String const statsName = iterationStatsName(iteration);
        options.params.statsFile = folder->path() / statsName;
        runRender(options.params);
        // A frame closed, cancelled or stopped before it finished is no benchmark figure.
        if (!options.params.environment->frameCompleted) {
            // With 3 iterations and the second one stopped, this names iteration 1, and only the
            // reports of 0 and 2 are added.
            std::cerr << "The iteration " << iteration << " did not finish and is not counted." << std::endl;
            continue;
        }
        results.addIteration(*folder, statsName);
    }
    FilePath const resultsFile = results.save(timestamp, MachineDescription::ofThisComputer());
    std::cout << "Benchmark results written to " << resultsFile.nativeStr().asciiStr() << std::endl;
    return 0;
}

} // namespace

Array<String> askForScene() {
    FilePath const scene = Utils::filenameOpenDlg(Handle<wxWindow*>(), String(SCENE_WILDCARD), FilePath(),
                                                  String(SCENE_DIALOG_TITLE));
    if (scene.nativeStr().isEmpty()) {
        return Array<String>();
    }
    return Array<String>{scene.nativeStr()};
}

namespace {

int runWithOptions(Array<String> arguments) {
    if (arguments.size() == 0) {
        arguments = askForScene();
    }
    // A scene picked in the dialog also arrives here as one argument; a cancelled dialog leaves
    // none and goes on to the option reader.
    if (arguments.size() == 1) {
        String const& only = arguments[0];
        if (only == String("/?") || only == String("-?") || isOption(only, "/help")) {
            printUsage(std::cout);
            return 0;
        }
        if (isOption(only, "-drHelp")) {
            std::cout << drHelpText() << std::flush;
            return 0;
        }
        if (isOption(only, "-confHelp")) {
            printSettingsList(std::cout);
            return 0;
        }
        if (isOption(only, "-mtlPreview")) {
            // Files named by the material texts are found from the current folder.
            runMaterialPreview(FilePath(), *std::cin.rdbuf(), std::cout, std::cerr);
            return 0;
        }
    }
    // Taken before the options are read, so the results carry a time from before the renders, not
    // the time of saving.
    String const timestamp = Str::getTimestamp(TimestampFormat::DATE | TimestampFormat::TIME);
    StandaloneOptions options = readStandaloneOptions(arguments, std::cerr);
    options.params.environment = StandaloneEnvironment::getInstance();
    if (options.result != 0) {
        if (options.params.benchmark) {
            // The returned folder is dropped at once; the call matters when it fails, as its
            // exception then ends the program with status 1 instead of the option reader's result.
            makeBenchmarkFolder();
        }
        return options.result;
    }
    return renderIterations(options, timestamp);
}

} // namespace

ApplicationScope::ApplicationScope() {
    ICore::initLib(ICore::isPluginVersion() ? ApplicationId::PLUGIN : ApplicationId::STANDALONE);
    // A constructor that throws gets no destructor call, so the steps are undone here; a failure
    // of initLib itself, outside the try, shuts nothing down.
    try {
        StandaloneEnvironment::getInstance();
        registerAppSettings();
    } catch (...) {
        StandaloneEnvironment::destroyInstance();
        ICore::shutdownLib();
        throw;
    }
}

ApplicationScope::~ApplicationScope() {
    StandaloneEnvironment::destroyInstance();
    ICore::shutdownLib();
}

int standaloneMain(Array<String> arguments) {
    std::setlocale(LC_ALL, "C");
    try {
        // Unwinding destroys this scope before the handler below runs, so errorLine must work with
        // the library already shut down.
        ApplicationScope const application;
        return runWithOptions(arguments);
    } catch (std::exception const& error) {
        std::cerr << errorLine(error) << std::endl;
        return 1;
    }
}

} // namespace Tessra
