#pragma once

#include "base/common/Array.h"
#include "base/common/Optional.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"

#include <functional>

namespace Tessra {

class ICore;
class IFrameBuffer;
class StandaloneEnvironment;

// What one render run needs to know of the command line; built once by the standalone main and
// handed to every iteration (only the stats file changes between iterations).
struct StandaloneParams {
    // "-silent": render without a frame-buffer window.
    bool silent = false;
    // "-bench": benchmark mode.
    bool benchmark = false;
    // Distributed rendering. Master: "-drSlaves" (slave addresses), "-drDiscover" (the network
    // searched for further slaves, CIDR; empty for the networks of this machine's interfaces), "-drSaveFolder" (a copy
    // of every merged result). Slave: "-drSlave" (the loopback address of the slave server on this machine).
    Array<String> drSlaves;
    Optional<String> drDiscover;
    Optional<FilePath> drSaveFolder;
    Optional<String> drSlave;
    // The first distributed-rendering option given; empty for none.
    String drOption;
    // The scene file or pack file.
    FilePath scene = FilePath(String("export.scn"));
    // Where the current render writes its statistics report (benchmark mode only).
    Optional<FilePath> statsFile;
    // The files the program writes after the runs (the benchmark's results, where it may put them):
    // each run refuses them before its render when they would replace a file its scene was read from.
    Array<FilePath> filesAfterRuns;
    // Their writer's dry run (BenchmarkResults::checkSavable), which each run makes before its
    // render; none without files after the runs.
    std::function<void()> checkFilesAfterRuns;
    // "-splash": the image shown while the scene loads.
    Optional<FilePath> splashImage;
    // The folder of the log file; empty: the logger's own choice.
    Optional<FilePath> logFolder;
    // The process-wide render environment; not owned.
    StandaloneEnvironment* environment = nullptr;
    // The whole argument list; the render run reads "-c" and "-o" from it.
    Array<String> arguments;
    // For programs that drive a run: false prepares the frame buffer from the scene and the
    // settings but renders and saves nothing.
    bool renderFrames = true;
    // Called with the run's core and frame buffer after the render (or in its place), before the
    // outputs are saved.
    std::function<void(ICore&, IFrameBuffer&)> afterRender;
};

} // namespace Tessra
