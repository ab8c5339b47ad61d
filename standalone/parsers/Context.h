#pragma once

#include "base/common/SharedPtr.h"
#include "base/common/Stack.h"
#include "base/io/FilePath.h"
#include "base/ui/EnviroConfig.h"
#include "standalone/parsers/Definitions.h"
#include "standalone/parsers/NodeNaming.h"

class wxWindow;

namespace Tessra {

class ICore;
class IFrameBuffer;
class IRenderElement;
class IScene;

namespace Abstract {
class Logger;
class Settings;
} // namespace Abstract

// The state of one render run that the parsers fill and the application reads afterwards. The
// application sets the borrowed pointers before parsing and destroys the context last, after the
// core instance; the context owns only its lists, tables and naming.
class Context {
public:
    struct BenchmarkOptions {
        BenchmarkOptions() : statsFile("stats.xml") {}

        bool enabled = false;
        // The render report of a benchmark run; the core writes it, the result dialog reads it.
        FilePath statsFile;
        // The result dialog of each finished frame reads the services configuration; what it
        // ignored is logged once a run.
        bool servicesWarningsLogged = false;
    };

    Context() = default;
    Context(Context const&) = delete;
    Context& operator=(Context const&) = delete;

    IScene* scene = nullptr;
    IFrameBuffer* frameBuffer = nullptr;
    // Holds every setting's default when parsing starts; the scene's "confFile" entries go here.
    Abstract::Settings* settings = nullptr;
    Abstract::Logger* logger = nullptr;
    // One per "renderElement" of the scene file, in file order; the frame buffer is made with them.
    Stack<SharedPtr<IRenderElement>> renderElements;
    // Made the scene and the frame buffer; render elements are created through it.
    ICore* core = nullptr;
    // False after the user cancelled the render: no output images are written.
    bool saveOutputs = true;
    MapDefinitions mapDefinitions;
    MaterialDefinitions materialDefinitions;
    NodeNaming nodeNaming;
    // The frame-buffer window's top level once it shows the render; null before.
    wxWindow* vfbWindow = nullptr;
    // The skin of the frame-buffer window and the benchmark result dialog.
    EnviroConfig skin;
    BenchmarkOptions benchmark;
};

} // namespace Tessra
