// The material-preview mode: ten 64 x 64 requests of quality 1 served by one mode run (one core
// instance for all) against ten runs of the program with one request each; and, within one
// request, the render against the library parse and the scene set-up.

#include "base/io/Vfs.h"
#include "renderer/api/ICore.h"
#include "renderer/frameBuffer/IFrameBuffer.h"
#include "renderer/colorMapping/PostProcessData.h"
#include "standalone/NullLogger.h"
#include "standalone/StandaloneSettings.h"
#include "standalone/parsers/Definitions.h"
#include "standalone/parsers/MtlParserXml.h"
#include "standalone/parsers/NodeNaming.h"
#include "tests/support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace Tessra {
namespace {

using namespace std::string_literals;

constexpr int REQUESTS = 10;
constexpr char const* LIBRARY =
    "<materialDefinition name='0'><material class='native'><diffuse>0.8 0.05 0.05</diffuse>"
    "<reflect><color>0.3</color><ior>1.5</ior><glossiness>0.8</glossiness></reflect></material>"
    "</materialDefinition>";

std::string request(int const index) {
    return "1 64 64 swatch" + std::to_string(index) + ".png\n" + LIBRARY + "\0"s;
}

// The requests and the images, removed when the program ends.
Testing::TemporaryFolder const& folder() {
    static Testing::TemporaryFolder const instance("tessra-preview-bench");
    return instance;
}

// Runs "TessraStandalone -mtlPreview" in the folder with the file as its standard input and its
// output dropped; fails unless it ends with status 0.
void runMode(std::filesystem::path const& input) {
    // The core library's start-up (the in-process benchmark) may leave children to be reaped by
    // the system; the exit status is needed here.
    std::signal(SIGCHLD, SIG_DFL);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder().path().c_str());
    std::string program = TESSRA_STANDALONE_PROGRAM;
    std::string option = "-mtlPreview";
    char* const arguments[] = {program.data(), option.data(), nullptr};
    pid_t child = 0;
    int const spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("the material-preview mode could not start: error " + std::to_string(spawned));
    }
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the material-preview mode failed: wait " + std::to_string(waited) + ", errno " +
                                 std::to_string(errno) + ", status " + std::to_string(status));
    }
}

std::filesystem::path writeInput(std::string const& name, std::string const& text) {
    std::filesystem::path const path = folder().path() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void BM_TenRequestsInOneModeRun(benchmark::State& state) {
    std::string all;
    for (int index = 0; index < REQUESTS; ++index) {
        all += request(index);
    }
    std::filesystem::path const input = writeInput("all.txt", all);
    for (auto _ : state) {
        runMode(input);
    }
}

void BM_TenProgramRunsOfOneRequest(benchmark::State& state) {
    std::vector<std::filesystem::path> inputs;
    for (int index = 0; index < REQUESTS; ++index) {
        inputs.push_back(writeInput("one" + std::to_string(index) + ".txt", request(index)));
    }
    for (auto _ : state) {
        for (std::filesystem::path const& input : inputs) {
            runMode(input);
        }
    }
}

// One request inside the process: the parse and set-up timed apart from the render.
void BM_OneRequestParseAndSetUpAgainstRender(benchmark::State& state) {
    static bool const started = [] {
        ICore::initLib(ApplicationId::STANDALONE);
        return true;
    }();
    benchmark::DoNotOptimize(started);
    StandaloneSettings settings;
    storeDefaultSettings(settings);
    settings.setValue<SettingId::ImageWidth>(64);
    settings.setValue<SettingId::ImageHeight>(64);
    ICore* const core = ICore::createInstance(String("MtlPreview"));
    IFrameBuffer* const frameBuffer = core->createFb();
    NullLogger logger(std::cerr);
    double prepareSeconds = 0.;
    double renderSeconds = 0.;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        NodeNaming naming;
        MapDefinitions maps;
        MaterialDefinitions materials;
        MtlParserXml parser(FilePath(String("STDIN")), &logger, &settings, &naming, &maps, &materials,
                            makeSharedPtr<Io::DirectoryVfs>(FilePath()));
        parser.parseLibrary(String("<mtlLib>") + String(LIBRARY) + String("</mtlLib>"));
        ICore::MtlSceneConfig config;
        config.materials = Array<IMaterialSet>{*materials.at(String("0")).set};
        IScene* const scene = core->createScene();
        core->setupMtlPreviewScene(config, scene, &settings);
        frameBuffer->initFb(&settings, Stack<SharedPtr<IRenderElement>>());
        frameBuffer->setPostProcessData(settings.getPostProcessData());
        auto const prepared = std::chrono::steady_clock::now();
        core->beginSession(scene, &settings, frameBuffer, &logger, ICore::AdditionalInfo());
        core->renderFrame();
        core->endSession();
        auto const rendered = std::chrono::steady_clock::now();
        core->destroyScene(scene);
        prepareSeconds += std::chrono::duration<double>(prepared - start).count();
        renderSeconds += std::chrono::duration<double>(rendered - prepared).count();
    }
    core->destroyFb(frameBuffer);
    ICore::destroyInstance(core);
    double const runs = double(state.iterations());
    state.counters["parse_and_setup_ms"] = 1000. * prepareSeconds / runs;
    state.counters["render_ms"] = 1000. * renderSeconds / runs;
    state.counters["render_per_setup"] = renderSeconds / prepareSeconds;
}

// Interleaved, so that both sides of the comparison see the same load.
BENCHMARK(BM_TenRequestsInOneModeRun)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(2);
BENCHMARK(BM_TenProgramRunsOfOneRequest)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(2);
BENCHMARK(BM_OneRequestParseAndSetUpAgainstRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
} // namespace Tessra
