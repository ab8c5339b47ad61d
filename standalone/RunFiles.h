#pragma once

#include "base/common/SharedPtr.h"
#include "base/common/Stack.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"
#include "renderer/renderElements/IRenderElement.h"
#include "standalone/StandaloneOptions.h"

#include <vector>

namespace Tessra {

namespace Io {
class FilesRead;
} // namespace Io

namespace Abstract {
class Settings;
} // namespace Abstract

// One file that a run writes.
struct RunFile {
    // What writes it, as the subject of a message: "The output image", "The render report".
    String role;
    FilePath path;
    // Where it comes from when the role alone does not say: "the normals image of the output
    // 'a.png'"; empty otherwise.
    String origin;
    // What it holds: one file written twice with the same content (an output given twice) is one
    // file of the run, not two.
    String content;
};

// What a run will write besides its scene's settings and elements.
struct RunWrites {
    Array<OutputRequest> const& outputs;
    Stack<SharedPtr<IRenderElement>> const& elements;
    // An export takes the frame's place: no output image is written.
    bool exportsInstead = false;
    // The files the program writes once the runs have ended (the benchmark's results).
    Array<FilePath> const& filesAfterRuns;
};

// Every file a run will write, known once its scene and settings are read and before the render:
// each image of each output entry (its main image and one per render element, outputImagePath),
// the render report ("system.sceneReportFile"), the caches the frame's GI solvers save
// (giCacheSaves) and the files written after the runs. The scene's export, a set of files of its
// own, is judged by its target (ExportTarget.h).
std::vector<RunFile> runFilesOf(RunWrites const& writes, Abstract::Settings const& settings);

// Refuses, before the render, a run whose files would replace a file the scene or its settings
// were read from (refuseWritingOverSources), or two of whose different files are one file: compared
// by identity with links followed, a file not there yet by the identity of its folder and its name.
// Throws one Exception with a line for each fault, naming the files and their roles.
void refuseRunFileConflicts(std::vector<RunFile> const& files, Io::FilesRead const& sources);

} // namespace Tessra
