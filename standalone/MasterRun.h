#pragma once

#include "base/io/FilePath.h"

#include <memory>

namespace Tessra {

namespace Io {
class OwnedFolder;
} // namespace Io

class Context;
class ICore;
struct StandaloneParams;

// A render as a distributed-rendering master ("-drSlaves", "-drDiscover"): the scene of the run is
// exported with every setting of the run (the "-c" files included) into a private temporary folder
// and packed there into one file; the core's distributed-rendering object uploads that pack to each
// slave and merges the slaves' results into the frame buffer while it renders.
namespace MasterRun {

// The pack that the slaves receive, in a private folder (Io::OwnedFolder, "tessra-master.tessra-..."
// in the temporary folder) removed with the object. The object ends the slaves' frame of the core
// first (without waiting for their results) when the run ends before its frame did, so that no
// slave handler outlives the run's logger or the pack. While it lives, SIGINT, SIGTERM and SIGHUP
// remove the folder before they end the process as they would have; the folders of killed masters
// are removed by the next run that makes a temporary file or folder in the temporary folder.
class ScenePack {
public:
    // Exports the scene of the run in a frame of its own on the run's core (the settings as they
    // are, "-c" files applied; the frame buffer is left as it was) and packs the export. Throws an
    // Exception when the folder, the export or the pack cannot be made.
    explicit ScenePack(Context& context);
    ~ScenePack();
    ScenePack(ScenePack const&) = delete;
    ScenePack& operator=(ScenePack const&) = delete;

    FilePath const& path() const noexcept { return mPack; }

private:
    ICore& mCore;
    std::unique_ptr<Io::OwnedFolder> mOwned;
    FilePath mFolder;
    FilePath mPack;
};

// Starts the master's side of the coming frame on the run's core: searches the "-drDiscover"
// network once, then connects to the "-drSlaves" addresses and to every slave found (each once) and
// starts the discovery loop when a network was named. Messages of the slaves are logged as
// "DR slave <address>: <text>". Throws an Exception for a network that cannot be searched.
void connectSlaves(Context& context, StandaloneParams const& params, FilePath const& pack);

// After the frame: logs how many passes of the slaves' results the frame merged.
void logMergedPasses(Context& context);

} // namespace MasterRun
} // namespace Tessra
