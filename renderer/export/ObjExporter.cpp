#include "renderer/export/ObjExporter.h"
#include "base/common/Exception.h"
#include "base/common/ScopeGuard.h"
#include "base/io/FileWriter.h"
#include "base/io/StagedFiles.h"
#include "base/string/ToStr.h"
#include "base/system/SystemText.h"
#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/export/CameraExport.h"
#include "renderer/export/ExportFolders.h"
#include "renderer/export/ExportSource.h"
#include "renderer/export/IndentedText.h"
#include "renderer/export/ResourceManager.h"
#include "renderer/exportText/ExportText.h"
#include "renderer/frame/RunState.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/renderElements/RenderElement.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/settings/ConfParser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <utility>

namespace Tessra {
namespace {

void writeLibraryHeader(FileWriter& writer, char const* firstLine, char const* secondLine) {
    writer << "<mtlLib>" << EOL << "<!-- " << EOL << firstLine << EOL << secondLine << EOL
           << "    The format is the one the Tessra scene parser reads (standalone/parsers in the sources)" << EOL
           << "-->" << EndOfLine{3};
}

void writeSceneHead(FileWriter& writer, String const& name) {
    writer << "<scene>" << EOL << "<!-- Tessra automatic scene export" << EOL
           << "     This file contains overall scene description" << EOL
           << "     The format is the one the Tessra scene parser reads (standalone/parsers in the sources)" << EOL
           << "-->" << EOL << EOL << "<!-- Include settings and all maps and materials -->" << EOL << "<conffile>"
           << name << ".conf</conffile>" << EOL << "<mtllib>" << name << "-maps.mtl</mtllib>" << EOL << "<mtllib>"
           << name << ".mtl</mtllib>" << EOL << EOL;
}

// The direction as the scene parser makes it a unit vector.
Dir normalizedAsParsed(Dir const& value) {
    float const length = std::sqrt(value.x * value.x + value.y * value.y + value.z * value.z);
    return Dir(value.x / length, value.y / length, value.z / length);
}

bool sameBits(Dir const& a, Dir const& b) {
    return std::memcmp(&a.x, &b.x, sizeof(float)) == 0 && std::memcmp(&a.y, &b.y, sizeof(float)) == 0 &&
           std::memcmp(&a.z, &b.z, sizeof(float)) == 0;
}

// How many floats each component of the sun's direction may move so that the parser's
// normalisation gives the stored direction back.
constexpr int SUN_DIRECTION_STEPS = 4;

float stepped(float value, int const steps) {
    float const towards = steps < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    for (int k = 0; k < std::abs(steps); ++k) {
        value = std::nextafter(value, towards);
    }
    return value;
}

// A direction whose normalisation by the parser is `stored`: the stored one when it is, else the
// nearest found among small changes of its components; the stored one when none is.
Dir sunDirectionToWrite(Dir const& stored) {
    for (int x = 0; x <= 2 * SUN_DIRECTION_STEPS; ++x) {
        for (int y = 0; y <= 2 * SUN_DIRECTION_STEPS; ++y) {
            for (int z = 0; z <= 2 * SUN_DIRECTION_STEPS; ++z) {
                // 0, 1, -1, 2, -2, ...: the nearest changes first.
                auto const order = [](int const i) { return i % 2 == 1 ? (i + 1) / 2 : -(i / 2); };
                Dir const candidate(stepped(stored.x, order(x)), stepped(stored.y, order(y)),
                                    stepped(stored.z, order(z)));
                if (sameBits(normalizedAsParsed(candidate), stored)) {
                    return candidate;
                }
            }
        }
    }
    return stored;
}

XmlWriterNode sunElement(Sun const& sun) {
    XmlWriterNode element(String("sun"), String());
    element.addChild(String("dirTo"), exportText(sunDirectionToWrite(sun.dirTo)));
    element.addChild(String("color"), exportText(sun.color));
    element.addChild(String("sizeMult"), exportText(sun.sizeMult));
    if (!sun.visibleDirect) {
        element.addChild(String("visibleDirect"), exportText(false));
    }
    if (!sun.visibleReflect) {
        element.addChild(String("visibleReflect"), exportText(false));
    }
    if (!sun.visibleRefract) {
        element.addChild(String("visibleRefract"), exportText(false));
    }
    if (sun.textured) {
        element.addChild(String("textured"), exportText(true));
    }
    return element;
}

XmlWriterNode renderSelection(ExcludedList const& mask) {
    XmlWriterNode element(String("renderSelected"), String());
    String const entry(mask.include ? "included" : "excluded");
    // The set keeps the handles in ascending order.
    for (void const* const node : mask.nodes) {
        element.addChild(entry, addressText(node));
    }
    return element;
}

// Whether `name` in the held folder is a file, a link followed: an earlier export's.
bool holdsFile(Io::HeldFolder const& folder, String const& name) {
    struct stat status {};
    return ::fstatat(folder.get(), Unix::toSystemText(name).get(), &status, 0) == 0 && S_ISREG(status.st_mode);
}

std::vector<GeometryGroup const*> groupsById(Scene const& scene) {
    std::vector<GeometryGroup const*> groups(scene.geometryGroups.begin(), scene.geometryGroups.end());
    std::stable_sort(groups.begin(), groups.end(),
                     [](GeometryGroup const* a, GeometryGroup const* b) { return a->id < b->id; });
    return groups;
}

} // namespace

ObjExporter::ObjExporter() = default;

ObjExporter::~ObjExporter() = default;

void ObjExporter::createObj(ExportSource const& source, FilePath const& exportFolder, String const& sceneName) {
    mSource = &source;
    mExportFolder = exportFolder;
    mSceneName = sceneName;
    Abstract::Settings const& settings = source.settings;
    mExportTgeo = settings.value<SettingId::SystemExportTgeo>();
    mExportMapChannel = settings.value<SettingId::SystemExportMapChannel>();
    source.logger.log(LogMessage(LogMessage::Type::Progress, 0x7fffffff, String("Exporting scene"), String()));

    // Every file is written beside the previous export's and all replace them together once all
    // are complete: a failed or stopped export (a full disk, a signal) leaves the previous one
    // whole, and removes the folders it made.
    mStaged = makeAutoPtr<Io::StagedFiles>();
    try {
        // The export folder is walked once and held with the scene's own folders, which are the
        // export's: one another user made or may write is refused before anything is written through
        // it. Every file is made through them until the last.
        ExportFolders const folders = makeExportFolders(*mStaged, ExportTarget{exportFolder, sceneName});
        mTopFolder = folders.top;
        mAssetsFolder = folders.assets;
        mGeometryFolder = folders.geometry;
        writeFiles();
        mStaged->commit();
    } catch (Exception const&) {
        // The temporary files and the folders made go before the failure is told.
        mStaged = nullptr;
        throw;
    }
    mStaged = nullptr;
}

void ObjExporter::writeFiles() {
    Abstract::Settings& settings = mSource->settings;
    // The settings file never asks the renderer that loads it to export once more.
    {
        // Put back when the settings file has been written, also when writing failed.
        String const exportPath = settings.value<SettingId::SystemSceneExportPath>();
        ScopeGuard const restore(
            [&settings, &exportPath] { settings.setValue<SettingId::SystemSceneExportPath>(exportPath); });
        settings.setValue<SettingId::SystemSceneExportPath>(String());
        mStaged->write(mTopFolder, topFileName(ExportTarget::SETTINGS),
                       [&](Io::OutputFile file) { ConfParser::write(&settings, std::move(file), true); });
    }

    String const sceneName = topFileName(ExportTarget::SCENE);
    if (holdsFile(mTopFolder, sceneName)) {
        mSource->logger.log(LogMessage(LogMessage::Type::Warning, LogMessage::NO_ID,
                                       String("Scene export: overwriting the exported scene '") +
                                           (mTopFolder.shown / sceneName).genericStr() + String("'"),
                                       String()));
    }
    FileWriter mapsLibrary(mStaged->stage(mTopFolder, topFileName(ExportTarget::MAPS)), 0);
    writeLibraryHeader(mapsLibrary, "    Tessra automatic scene export",
                       "    This file contains all maps used in the scene");
    FileWriter materialsLibrary(mStaged->stage(mTopFolder, topFileName(ExportTarget::MATERIALS)), 0);
    writeLibraryHeader(materialsLibrary, "    Tessra automatic scene export. ",
                       "    This file contains all materials used in the scene");
    mResourceManager = makeAutoPtr<ResourceManager>(&mSource->logger, assetsFolderOf(mSceneName), mAssetsFolder,
                                                    mapsLibrary, materialsLibrary, *mStaged, mSource->scene.fileSystem);

    // The scene file names every other file: it is put in place after them, so that no reader
    // finds a new scene file beside earlier parts.
    FileWriter sceneWriter(mStaged->stage(mTopFolder, sceneName, Io::StagedFiles::Order::LAST), 0);
    writeScene(sceneWriter);
    writeGroups(sceneWriter);

    sceneWriter << "</scene>";
    materialsLibrary << "</mtlLib>";
    mapsLibrary << "</mtlLib>";
    // Closing reports text that could not reach a file.
    sceneWriter.close();
    materialsLibrary.close();
    mapsLibrary.close();
}

String ObjExporter::topFileName(char const* const suffix) const {
    return mSceneName + String(suffix);
}

void ObjExporter::writeScene(FileWriter& sceneWriter) {
    Scene const& scene = mSource->scene;
    writeSceneHead(sceneWriter, mSceneName);
    writeCamera(scene.camera, sceneWriter);
    if (scene.sun.active) {
        sceneWriter << "<!-- Setup physical sun -->" << EOL << indentedText(sunElement(scene.sun));
    }

    XmlWriterNode environment(String("environment"), String());
    mResourceManager->requestColorOrMap(scene.background, false, environment);
    sceneWriter << environment.toString(false) << EndOfLine{2};

    if (scene.renderMask.isInForce()) {
        sceneWriter << indentedText(renderSelection(scene.renderMask)) << EOL;
    }
    if (scene.globalMedium) {
        XmlWriterNode medium(String("globalMedium"), String());
        mResourceManager->requestMaterial(scene.globalMedium.get(), medium.addChild(String("material"), String()));
        sceneWriter << indentedText(medium) << EOL;
    }
    sceneWriter << EOL;
    // The scene's own elements come first; those the frame buffer adds for itself (adaptivity,
    // denoising) are not the scene's.
    Array<SharedPtr<Abstract::RenderElement>> const& elements = mSource->renderElements;
    int const sceneElements = mSource->frameBuffer != nullptr
                                  ? std::min(mSource->frameBuffer->getNumElements(), elements.size())
                                  : elements.size();
    for (int index = 0; index < sceneElements; ++index) {
        SharedPtr<Abstract::RenderElement> const& element = elements[index];
        if (!element) {
            continue;
        }
        String text;
        element->saveScn(*mResourceManager, text);
        sceneWriter << text << EOL;
    }
    sceneWriter << EOL;
}

void ObjExporter::writeGroups(FileWriter& sceneWriter) {
    std::vector<GeometryGroup const*> const groups = groupsById(mSource->scene);
    int const count = int(groups.size());
    for (GeometryGroup const* const group : groups) {
        defineMaterials(*group);
    }
    std::vector<String> elements(groups.size());
    std::vector<char> written(groups.size(), 0);
    std::vector<std::exception_ptr> failures(groups.size());
    auto const exportGroup = [&](int const index) {
        if (!mSource->runState.isRunning()) {
            return;
        }
        try {
            elements[std::size_t(index)] = saveGeometryGroup(groups[std::size_t(index)]);
            written[std::size_t(index)] = 1;
        } catch (...) {
            failures[std::size_t(index)] = std::current_exception();
        }
    };
    if (count == 1) {
        exportGroup(0);
    } else if (count > 1) {
        parallelFor(0, count, 1, TASK_PRIORITY_NORMAL, *mSource->scheduler, Optional<long long>(), exportGroup);
    }
    // Every group has been attempted; the first failure by id fails the export.
    for (std::exception_ptr const& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    int writtenCount = 0;
    for (std::size_t index = 0; index < groups.size(); ++index) {
        sceneWriter << elements[index];
        writtenCount += written[index];
    }
    if (writtenCount < count) {
        mSource->logger.log(LogMessage(LogMessage::Type::Warning,
                                       String("Scene export stopped: ") + toStr<int>(writtenCount) + String(" of ") +
                                           toStr<int>(count) + String(" geometry groups were written")));
    }
}

void exportScene(ExportSource const& source, String const& path) {
    ExportTarget const target = exportTargetOf(path);
    refuseExportOverSources(target, *source.scene.filesRead);
    ObjExporter().createObj(source, target.folder, target.sceneName);
}

} // namespace Tessra
