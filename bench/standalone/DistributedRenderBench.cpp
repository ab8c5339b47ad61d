// A distributed render on this machine against a local one, run after run in one benchmark: the
// bundled scene at 480 x 270 with a render time of 20 s, rendered by one process of 8 threads, and
// by a master of 2 threads with two local slave servers of 3 threads each. Reported: the samples
// per second of each over the master's render phase (the merged samples of the slaves included)
// and their ratio. Each round runs the programs for minutes (the bundled scene is exported, packed
// and loaded three times over); TESSRA_DR_BENCH_ROUNDS sets the number of rounds (1 unless set).
//
// And what a slave's render pays for its dumps: the band of a 480 x 270 frame buffer (the bundled
// scene's beauty, one band) encoded while the render workers wait at the accumulation gate, once
// every 2 s; its time over 2 s is the share of the slave's render time spent on dumps.

#include "base/Lib.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/stats/Stats.h"
#include "tests/support/FilmSamples.h"
#include "tests/support/MapSettings.h"
#include "tests/support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// The frame of both renders; the thread counts follow per run.
constexpr char const* FRAME_CONF = "int image.width = 480\nint image.height = 270\nint progressive.timeLimit = 20000\n";
constexpr char const* SLAVES[] = {"127.0.56.2", "127.0.56.3"};
constexpr int LOCAL_THREADS = 8;
constexpr int MASTER_THREADS = 2;
constexpr int SLAVE_THREADS = 3;

std::filesystem::path programFolder() {
    return std::filesystem::path(TESSRA_STANDALONE_PROGRAM).parent_path();
}

std::string readText(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Starts the program in `folder` with both output streams into `output`.
pid_t start(std::vector<std::string> arguments, std::filesystem::path const& folder,
            std::filesystem::path const& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables = {"DISPLAY="};
    for (char** variable = environ; *variable; ++variable) {
        if (std::string(*variable).rfind("DISPLAY=", 0) != 0) {
            variables.emplace_back(*variable);
        }
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    int const failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    return pid;
}

void finish(pid_t const pid, std::string const& what) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(what + " failed");
    }
}

// The render report's samples per second (the samples over the render phase).
double samplesPerSecond(std::filesystem::path const& report) {
    std::smatch match;
    std::string const text = readText(report);
    if (!std::regex_search(text, match, std::regex(R"re(name="samples_per_second">([0-9.eE+-]+)<)re"))) {
        throw std::runtime_error("no samples_per_second in " + report.string());
    }
    return std::stod(match[1]);
}

// One run of TessraStandalone on the bundled scene with the thread count; its samples per second.
double render(Tessra::Testing::TemporaryFolder const& folder, std::string const& name, int const threads,
              std::vector<std::string> options) {
    std::filesystem::path const conf = folder.path() / (name + ".conf");
    std::filesystem::path const report = folder.path() / (name + "-report.xml");
    std::ofstream(conf) << FRAME_CONF << "int system.numThreads = " << threads
                        << "\nstring system.sceneReportFile = " << report.string() << "\n";
    std::vector<std::string> arguments = {TESSRA_STANDALONE_PROGRAM,
                                          (programFolder() / "resources" / "packed.data").string(), "-silent", "-c",
                                          conf.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    finish(start(arguments, folder.path(), folder.path() / (name + ".txt")), name);
    return samplesPerSecond(report);
}

// A slave server with a working folder of its own, ended with SIGTERM.
class Server {
public:
    Server(Tessra::Testing::TemporaryFolder const& folder, std::string const& address)
        : mFolder(folder.path() / address) {
        std::filesystem::create_directories(mFolder);
        mPid = start({(programFolder() / "TessraDrServer").string(), "--address", address, "--network", "127.0.56.0/24",
                      "--threads", std::to_string(SLAVE_THREADS), "--work", mFolder.string()},
                     mFolder, mFolder / "output.txt");
    }
    Server(Server const&) = delete;
    Server& operator=(Server const&) = delete;
    ~Server() {
        ::kill(mPid, SIGTERM);
        int status = 0;
        ::waitpid(mPid, &status, 0);
    }

private:
    std::filesystem::path mFolder;
    pid_t mPid = -1;
};

void BM_DistributedAgainstLocalRender(benchmark::State& state) {
    char const* const roundsText = std::getenv("TESSRA_DR_BENCH_ROUNDS");
    int const rounds = std::max(1, roundsText ? std::atoi(roundsText) : 1);
    double local = 0;
    double distributed = 0;
    for (auto _ : state) {
        Tessra::Testing::TemporaryFolder const folder("tessra-dr-bench");
        for (int round = 0; round < rounds; ++round) {
            local += render(folder, "local", LOCAL_THREADS, {});
            Server const first(folder, SLAVES[0]);
            Server const second(folder, SLAVES[1]);
            // The servers listen at once; the master exports and packs for many seconds first.
            distributed +=
                render(folder, "master", MASTER_THREADS, {"-drSlaves", std::string(SLAVES[0]) + "," + SLAVES[1]});
        }
    }
    state.counters["local_samples_per_s"] = local / rounds;
    state.counters["distributed_samples_per_s"] = distributed / rounds;
    state.counters["ratio"] = local > 0 ? distributed / local : 0;
}
BENCHMARK(BM_DistributedAgainstLocalRender)->Iterations(1)->Unit(benchmark::kSecond);

// One band dump of the slave's frame buffer, encoded as under the gate; the share of the 2-s dump
// interval that it takes is reported.
void BM_SlaveBandDump(benchmark::State& state) {
    constexpr int WIDTH = 480;
    constexpr int HEIGHT = 270;
    constexpr double DUMP_INTERVAL_SECONDS = 2;
    static bool const started = Tessra::Lib::startup();
    benchmark::DoNotOptimize(started);
    Tessra::PropertyDescriptor::init();
    Tessra::Testing::MapSettings settings;
    settings.setValue<Tessra::SettingId::ImageWidth>(WIDTH);
    settings.setValue<Tessra::SettingId::ImageHeight>(HEIGHT);
    Tessra::Stats stats;
    Tessra::FrameBuffer frameBuffer(&stats, false);
    frameBuffer.initFb(&settings, Tessra::Stack<Tessra::SharedPtr<Tessra::IRenderElement>>());
    // One sample per pixel of weight 1 to 4, as a render adds them.
    {
        Tessra::Testing::FilmSamples samples(frameBuffer);
        Tessra::Film::ChunkHold const hold = frameBuffer.film().holdForChunk();
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                Tessra::Rgb const value(float(x % 97) / 97.f, float(y % 89) / 89.f, 0.5f);
                samples.add(Tessra::Pixel(x, y), Tessra::Testing::FilmSamples::Uniform{value}, 0.f,
                            float(1 + (x + y) % 4));
            }
        }
    }
    Tessra::Bucket const band = Tessra::Bucket(Tessra::Pixel(0, 0), Tessra::Pixel(WIDTH, HEIGHT));
    double seconds = 0;
    for (auto _ : state) {
        Tessra::Stack<unsigned char, Tessra::HeapAllocator, int> bytes;
        auto const start = std::chrono::steady_clock::now();
        frameBuffer.dumpExr(bytes, Tessra::IFrameBuffer::ExrStats(), band);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["share_of_interval"] = seconds / double(state.iterations()) / DUMP_INTERVAL_SECONDS;
}
BENCHMARK(BM_SlaveBandDump)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
