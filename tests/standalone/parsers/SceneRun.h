#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Exception.h"
#include "renderer/renderElements/RenderElementData.h"
#include "renderer/core/Core.h"
#include "renderer/scene/Scene.h"
#include "standalone/parsers/Context.h"
#include "standalone/parsers/ScnParserXml.h"
#include "tests/renderer/meshFiles/MemoryVfs.h"
#include "tests/standalone/parsers/RecordingGroup.h"
#include "tests/support/MapSettings.h"

#include <memory>
#include <string>
#include <vector>

namespace Tessra::Testing {

// The core, keeping a copy of every render-element description it is asked for.
class RecordingCore : public Core {
public:
    RecordingCore() : Core(String("parserTest")) {}

    SharedPtr<IRenderElement> createRenderElement(RenderElementData const& data) override {
        elements.push_back(data);
        return Core::createRenderElement(data);
    }

    std::vector<RenderElementData> elements;
};

// One render run's parse of a scene file held in memory: a core scene, the settings store with
// every default, a logger that keeps its texts and the files of the run's file system.
class SceneRun {
public:
    SceneRun() : mVfs(makeSharedPtr<Io::Testing::MemoryVfs>()) {
        context.scene = &scene;
        context.settings = &settings;
        context.logger = &logger;
    }

    // Render elements are made by a core; only the tests that declare them need one.
    void withCore() {
        core = makeAutoPtr<RecordingCore>();
        context.core = core.get();
    }

    void addFile(std::string const& path, std::string const& text) { mVfs->add(path, text); }

    // Parses "scene.scn" with the given text; the exception's message, or "" on success.
    std::string parse(std::string const& text) {
        addFile("scene.scn", text);
        ScnParserXml parser(FilePath(String("scene.scn")), &logger, mVfs);
        try {
            parser.parse(&context);
        } catch (Exception const& error) {
            return error.what();
        }
        return "";
    }

    // Parses a scene whose root holds the given elements.
    std::string parseScene(std::string const& children) { return parse("<scene>" + children + "</scene>"); }

    Scene scene;
    AutoPtr<RecordingCore> core;
    MapSettings settings;
    RecordingLogger logger;
    Context context;

private:
    SharedPtr<Io::Testing::MemoryVfs> mVfs;
};

// A valid camera, for scenes whose test is about something else.
inline constexpr char const* PLAIN_CAMERA =
    "<camera class='perspective'><origin>0 0 0</origin><target>0 1 0</target><roll>0 0 1</roll></camera>";

} // namespace Tessra::Testing
