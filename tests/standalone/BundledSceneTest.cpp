/*
 * Verifies the packed benchmark scene that the build produces, by opening the pack as a virtual
 * file system and reading its contents with the program's own parsers. The suite opens the pack
 * once and its tests share it. They follow the file references from scene to material library,
 * then check the scene's structure, the export of its materials and maps, the settings, the meshes
 * and the light profile. The short settings and the splash image are read from disk beside the
 * pack, so the resources have to be built before these tests run.
 */
#include "base/io/FilePath.h"
#include "base/io/IesParser.h"
#include "base/io/TextInputStream.h"
#include "base/string/String.h"
#include "base/thread/Scheduler.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/api/IMaterialSet.h"
#include "renderer/api/LogMessage.h"
#include "renderer/meshFiles/MeshFile.h"
#include "renderer/settings/ConfParser.h"
#include "standalone/PackFileVfs.h"
#include "standalone/parsers/Definitions.h"
#include "standalone/parsers/MtlParserXml.h"
#include "standalone/parsers/NodeNaming.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExportFolder.h"
#include "tests/support/MapSettings.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace Tessra {
namespace {

// GoogleTest takes ownership of both environments, sets them up in order of registration and tears
// them down in reverse. The settings registry is therefore in place before the library starts and
// outlives it.
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// Each mesh file counted once, however often the scene places it.
constexpr std::int64_t BUNDLED_TRIANGLES = 2030082;

// The build writes the resources beside the programs: <build>/standalone/resources, while this test
// runs from <build>/tests.
std::filesystem::path resourcesFolder() {
    char self[4096] = {};
    // readlink adds no terminating zero and returns -1 on failure, so the string is built from the
    // returned length. On failure the path is empty and the result becomes the relative
    // "standalone/resources". Otherwise the two parent steps drop the program's name and then its
    // tests folder.
    ssize_t const length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    return std::filesystem::path(std::string(self, length > 0 ? std::size_t(length) : 0)).parent_path().parent_path() /
           "standalone" / "resources";
}

String text(Io::Abstract::VirtualFileSystem const& vfs, FilePath const& path) {
    Io::TextInputStream stream(AutoPtr<Io::BinaryInputStream>(vfs.openForReading(path)), Io::TextEncoding::Detect);
    return stream.readAll();
}

bool hasClass(XmlReaderNode const& node, char const* name) {
    String value;
    // A node without the attribute gives false before the value is looked at. Both sides are
    // lowered, so "Layered" and "layered" are the same class.
    return node.tryGetAttribute(String("class"), value) && value.getLowerCase() == String(name).getLowerCase();
}

// The files a scene or material library names, as the parsers open them: configuration files,
// libraries and mesh files as written; texture images and light profiles beside the file that
// names them.
void collectReferences(XmlReaderNode const& node, FilePath const& file, std::set<std::string>& references) {
    String const name = node.getName().getLowerCase();
    FilePath const folder(file.parentDirectory());
    // Configuration files and libraries count only directly below the scene element, whereas
    // objects, maps and profiles are recognised at any depth.
    bool const inScene = node.getParent() != nullptr && node.getParent()->getName().getLowerCase() == String("scene");
    if ((inScene && (name == String("conffile") || name == String("mtllib"))) ||
        (name == String("object") && hasClass(node, "file"))) {
        references.insert(node.getValue().asciiStr());
    } else if (name == String("map") && hasClass(node, "texture")) {
        references.insert((folder / node.getChild(String("image"))->getValue()).genericStr().asciiStr());
    } else if (name == String("ies")) {
        String profile = node.getChild(String("file"))->getValue();
        // Blanks or line breaks around the name in the XML would otherwise become part of the
        // joined path.
        profile.trim();
        references.insert((folder / profile).genericStr().asciiStr());
    }
    for (XmlReaderNode const* child = node.getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        // The same file is passed down, so names in nested nodes resolve against the folder of the
        // document and not against their depth in it.
        collectReferences(*child, file, references);
    }
}

// Counts what a mesh reader delivers and keeps the arrays for index checks.
class CountingSnapshot final : public Io::Abstract::MeshSnapshot {
public:
    Io::MeshVariable specifyVertices(int const count) override { return sized(mVertices, count); }
    Io::MeshVariable specifyNormals(int const count) override { return sized(mNormals, count); }
    Io::MeshVariable specifyMapCoords(int const channel, int const count) override {
        // Grows to cover the channel's index and never shrinks: channel 2 given first makes three
        // channels, with 0 and 1 empty. Growing moves the inner vectors but keeps their buffers,
        // so storage handed out for earlier channels stays valid.
        mChannels.resize(std::max<std::size_t>(mChannels.size(), std::size_t(channel) + 1));
        return sized(mChannels[std::size_t(channel)], count);
    }
    void specifyTriangle(Io::Triangle const& face) override {
        ++triangles;
        for (int corner = 0; corner < 3; ++corner) {
            // Corners are checked against the array sizes at this moment, so vertices and normals
            // have to be specified before the first triangle. Each index out of range adds one, up
            // to six for a triangle. Map coordinate indices are not checked.
            std::int32_t const vertex = face.vertexIndices.staticValue()[corner];
            badIndices += vertex < 0 || vertex >= std::int32_t(mVertices.size());
            std::int32_t const normal = face.normalIndices.staticValue()[corner];
            badIndices += normal < 0 || normal >= std::int32_t(mNormals.size());
        }
    }
    Io::MeshVariable getVertices() override { return Io::MeshVariable::over(mVertices.data(), int(mVertices.size())); }
    Io::MeshVariable getNormals() override { return Io::MeshVariable::over(mNormals.data(), int(mNormals.size())); }
    Io::MeshVariable getMapCoords(int const channel) override {
        auto& coords = mChannels[std::size_t(channel)];
        return Io::MeshVariable::over(coords.data(), int(coords.size()));
    }
    int getMapChannelCount() const override { return int(mChannels.size()); }

    std::int64_t triangles = 0;
    std::int64_t badIndices = 0;

private:
    static Io::MeshVariable sized(std::vector<Pos>& items, int const count) {
        // Replaces the earlier contents, so a variable handed out for the same array before must
        // not be used any more. The clamp keeps a negative count from turning into a huge unsigned
        // size.
        items.assign(std::size_t(std::max(count, 0)), Pos());
        return Io::MeshVariable::over(items.data(), count);
    }

    std::vector<Pos> mVertices;
    std::vector<Pos> mNormals;
    std::vector<std::vector<Pos>> mChannels;
};

// Holds the one open pack that the tests share; they only read from it, so their order doesn't
// matter.
class BundledSceneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::filesystem::path const pack = resourcesFolder() / "packed.data";
        // A failed assertion returns from this function before the pack is opened, leaving the
        // shared pointer null.
        ASSERT_TRUE(std::filesystem::exists(pack)) << pack << " is missing: build the target TessraBundledScene";
        gVfs = makeSharedPtr<PackFileVfs>(FilePath(String::fromUtf8(pack.c_str())));
    }
    // Drops the suite's reference before the global environments, and with them the library, are
    // torn down.
    static void TearDownTestSuite() { gVfs = nullptr; }

    static XmlReaderNode document(char const* file) {
        return XmlReaderNode(text(*gVfs, FilePath(String(file))));
    }

    static inline SharedPtr<PackFileVfs> gVfs;
};

TEST_F(BundledSceneTest, PackHoldsTheSceneAndEveryFileItNames) {
    // Checked on its own because no reference names the scene file itself, so the loop at the end
    // of the test doesn't cover it.
    ASSERT_TRUE(gVfs->fileExists(FilePath(String("export.scn"))));
    XmlReaderNode const scene = document("export.scn");
    std::set<std::string> references;
    collectReferences(scene, FilePath(String("export.scn")), references);
    // The set makes sure that a library named twice is read once. Its own references resolve
    // against the library's path, not the scene's.
    std::set<String> libraries;
    for (XmlReaderNode const& library : scene.getChild(String("scene"))->getAllChildren(String("mtlLib"))) {
        libraries.insert(library.getValue());
    }
    ASSERT_FALSE(libraries.empty());
    for (String const& library : libraries) {
        ASSERT_TRUE(gVfs->fileExists(FilePath(library))) << library.asciiStr();
        collectReferences(document(library.asciiStr()), FilePath(library), references);
    }

    // Comparing whole sets catches a file that is no longer referenced as well as a new one. A
    // resource added to the scene has to be added here, and a mesh also to the list in the
    // triangle test.
    std::set<std::string> const expected{"export.conf",        "export.mtl",          "geometry/floor.tgeo",
                                    "geometry/knot.tgeo", "geometry/lamp.tgeo",  "geometry/pebble.tgeo",
                                    "geometry/vase.tgeo", "profiles/lamp.ies",   "textures/sky.hdr",
                                    "textures/tiles.png"};
    EXPECT_EQ(references, expected);
    for (std::string const& reference : references) {
        EXPECT_TRUE(gVfs->fileExists(FilePath(String(reference.c_str())))) << reference;
    }
}

TEST_F(BundledSceneTest, SceneHasTheBenchmarkIngredients) {
    // The qualified name is needed: the local variable is already in scope in its own initializer
    // and hides the fixture's function. It also has to outlive the scene reference taken from it.
    XmlReaderNode const document = BundledSceneTest::document("export.scn");
    XmlReaderNode const& scene = *document.getChild(String("scene"));
    EXPECT_EQ(scene.getChild(String("sun")), nullptr);
    ASSERT_NE(scene.getChild(String("environment")), nullptr);
    int groups = 0;
    int mostPlacements = 0;
    for (XmlReaderNode const& group : scene.getAllChildren(String("geometryGroup"))) {
        ++groups;
        int placements = 0;
        for (XmlReaderNode const& instance : group.getAllChildren(String("instance"))) {
            // Placements are summed over all instances of one group, so two instances with 30
            // transforms each count as 60. The largest group decides, not the total over the
            // groups.
            for (XmlReaderNode const& transform : instance.getAllChildren(String("transform"))) {
                static_cast<void>(transform);
                ++placements;
            }
        }
        mostPlacements = std::max(mostPlacements, placements);
    }
    EXPECT_GE(groups, 3);
    EXPECT_GE(mostPlacements, 50);

    // The library's materials: diffuse, glossy (GGX), refractive, layered and emissive with a profile.
    String const library = text(*gVfs, FilePath(String("export.mtl")));
    // This is a plain text search, so an element has to stand in the library in just this form; an
    // attribute added to a tag would make its check fail.
    for (char const* part : {"<diffuse>", "<bsdfType>Ggx</bsdfType>", "<refract>", "class=\"Layered\"", "<emission>", "<ies>"}) {
        EXPECT_GE(library.find(String(part)), 0) << part;
    }
}

TEST_F(BundledSceneTest, LibraryAndEnvironmentExportWithoutFallbacks) {
    Testing::RecordingLogger parseLogger;
    NodeNaming naming;
    MapDefinitions maps;
    MaterialDefinitions materials;
    // Both parsers fill and read the same naming, map and material tables. The library goes first,
    // so that its definitions are there when the scene's environment is parsed.
    MtlParserXml library(FilePath(String("export.mtl")), &parseLogger, nullptr, &naming, &maps, &materials, gVfs);
    library.parseLibrary(text(*gVfs, FilePath(String("export.mtl"))));
    MtlParserXml scene(FilePath(String("export.scn")), &parseLogger, nullptr, &naming, &maps, &materials, gVfs);
    XmlReaderNode const document = BundledSceneTest::document("export.scn");
    XmlValidator validator(String("XML scene"), FilePath(String("export.scn")));
    ColorOrMap const environment = scene.parseMap(
        validator, *document.getChild(String("scene"))->getChild(String("environment")), SharedPtr<UvMapper>());
    // An environment given as a plain colour would leave the map empty, and the sky image would go
    // unchecked.
    ASSERT_TRUE(environment.map);

    Testing::ExportFolder folder(gVfs);
    for (auto const& [name, definition] : maps) {
        XmlWriterNode node(String("value"), String());
        folder.manager.requestColorOrMap(definition.input, false, node);
    }
    for (auto const& [name, definition] : materials) {
        for (SharedPtr<IMaterial> const& material : definition.set->materials) {
            // A material set may have empty slots, which are skipped.
            if (material) {
                XmlWriterNode node(String("material"), String());
                folder.manager.requestMaterial(material.get(), node);
            }
        }
    }
    XmlWriterNode node(String("environment"), String());
    folder.manager.requestColorOrMap(environment, false, node);
    // Closing comes before the log and the written text are read, so the checks below look at the
    // finished export.
    folder.close();

    // Any message from the export fails the test, whatever its severity, and is shown as the
    // failure's text.
    for (LogMessage const& message : folder.logger.messages()) {
        ADD_FAILURE() << message.text().asciiStr();
    }
    std::string const written = folder.mapsText() + folder.materialsText();
    EXPECT_EQ(written.find("[MISSING_FILE]"), std::string::npos) << written;
    // The images are expected under "assets/", not under the "textures/" folder they have in the
    // pack, so these two checks look at the paths the export wrote.
    EXPECT_NE(written.find("assets/sky.hdr"), std::string::npos) << written;
    EXPECT_NE(written.find("assets/tiles.png"), std::string::npos) << written;
}

// The scene's settings fix the benchmark's frame; the short settings make it tiny and render it at
// the normal priority, so that it stays quick beside other work.
TEST_F(BundledSceneTest, ConfigurationFixesImageSizeAndPasses) {
    Testing::MapSettings settings;
    Io::TextInputStream stream(AutoPtr<Io::BinaryInputStream>(gVfs->openForReading(FilePath(String("export.conf")))),
                               Io::TextEncoding::Detect);
    ConfParser().parseInputStream(stream, &settings, Flags<ConfParserFlag>(), nullptr);
    EXPECT_EQ(settings.property(SettingId::ImageWidth).getInt(), 960);
    EXPECT_EQ(settings.property(SettingId::ImageHeight).getInt(), 540);
    EXPECT_EQ(settings.property(SettingId::ProgressivePassLimit).getInt(), 12);

    // Parsed into the same settings, so its values replace those from export.conf and anything it
    // leaves out stays. The limits below prove the replacement: 960 x 540 is 518400 pixels, far
    // above 10000, and 12 passes are more than 2.
    ConfParser().parseFile(FilePath(String::fromUtf8((resourcesFolder() / "short.conf").c_str())), &settings,
                           Flags<ConfParserFlag>(), nullptr);
    EXPECT_LE(settings.property(SettingId::ImageWidth).getInt() * settings.property(SettingId::ImageHeight).getInt(), 10000);
    EXPECT_LE(settings.property(SettingId::ProgressivePassLimit).getInt(), 2);
    EXPECT_EQ(settings.property(SettingId::SystemThreadPriority).getInt(), Scheduler::WORKER_PRIORITY_NORMAL);
}

TEST_F(BundledSceneTest, MeshFilesReadBackWithTheReportedTriangles) {
    std::int64_t triangles = 0;
    for (char const* file : {"geometry/floor.tgeo", "geometry/knot.tgeo", "geometry/vase.tgeo", "geometry/pebble.tgeo",
                             "geometry/lamp.tgeo"}) {
        SCOPED_TRACE(file);
        AutoPtr<Io::Abstract::MeshFile> const mesh =
            Io::Abstract::MeshFile::create(FilePath(String(file)), SharedPtr<Io::Abstract::VirtualFileSystem>(gVfs));
        ASSERT_TRUE(mesh->isOk()) << mesh->getErrorDescription().asciiStr();
        ASSERT_EQ(mesh->getAnimationSnapshotCount(), 1);
        // A new snapshot for each file keeps the counts and the arrays used for the index checks
        // separate; only the triangle total is carried across files.
        CountingSnapshot snapshot;
        ASSERT_TRUE(mesh->getAnimationSnapshot(0, snapshot));
        EXPECT_GT(snapshot.triangles, 0);
        EXPECT_EQ(snapshot.badIndices, 0);
        // One channel means that the mesh supplies map coordinates for channel 0 and no higher
        // one, since the count is the highest channel index plus one.
        EXPECT_EQ(snapshot.getMapChannelCount(), 1);
        triangles += snapshot.triangles;
    }
    // An exact comparison: a change to the geometry that alters any mesh's triangle count needs
    // the constant updated too.
    EXPECT_EQ(triangles, BUNDLED_TRIANGLES);
}

TEST_F(BundledSceneTest, LightProfileParses) {
    Io::TextInputStream stream(AutoPtr<Io::BinaryInputStream>(gVfs->openForReading(FilePath(String("profiles/lamp.ies")))),
                               Io::TextEncoding::Detect);
    IesLight const light = IesParser::parseIesLight(stream);
    // The profile has to yield an actual distribution; parsing without an exception is not enough.
    EXPECT_TRUE(light.distribution);
}

TEST_F(BundledSceneTest, SplashIsAJpegBesideThePack) {
    std::ifstream splash(resourcesFolder() / "splash.jpg", std::ios::binary);
    unsigned char start[3] = {};
    // The read also fails when the file is absent or shorter than three bytes, so the comparisons
    // below never see the zeros the array starts with.
    ASSERT_TRUE(splash.read(reinterpret_cast<char*>(start), 3));
    // A JPEG opens with the marker FF D8, and the next marker begins with FF again. The bytes are
    // unsigned because a signed char would hold FF as -1 and never equal 0xFF.
    EXPECT_EQ(start[0], 0xFF);
    EXPECT_EQ(start[1], 0xD8);
    EXPECT_EQ(start[2], 0xFF);
}

} // namespace
} // namespace Tessra
