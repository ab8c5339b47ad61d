/*
 * Checks how an export turns requests for materials, maps and files into references, unique names,
 * library definitions and copied assets. Stub materials and maps write a tiny definition, hand
 * their nested parts back to the manager and count how often they are asked, so a test can tell a
 * definition reused from one made again. A request answers with the reference at once, whereas the
 * library texts are read after the export folder is closed and the copies after they have been put
 * in place. The files come from the disk, from a directory or memory file system, or from a stream
 * that claims more bytes than it has.
 */
#include "renderer/export/ResourceManager.h"

#include "base/io/MemoryInputStream.h"
#include "base/io/Vfs.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "renderer/scene/materialModel/Material.h"
#include "tests/renderer/meshFiles/MemoryVfs.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/ExportFolder.h"
#include "tests/support/OtherUsers.h"
#include "tests/support/ProtectedLinksVfs.h"
#include "tests/support/StringPrinter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace Tessra {
namespace {

using Testing::ExportFolder;
using Testing::readFile;
using Testing::writeFile;

// A core material whose export writes class "Test", requests its nested materials and inputs, and
// answers `describes`.
class ExportingMaterial : public Abstract::Material {
public:
    explicit ExportingMaterial(char const* name, bool describes = true) : mName(name), mDescribes(describes) {}

    String name() const override { return mName; }
    void onFrame(Abstract::Settings*) override {}
    // Nested parts are requested while this definition is still being built, so the manager is
    // entered again from within its own request. That is why the parts can stand in the library
    // before the whole.
    bool exportMtl(IResourceManager& manager, XmlWriterNode& node) const override {
        // Counted before the refusal, so a material that cannot describe itself is counted as
        // well.
        ++exports;
        if (!mDescribes) {
            return false;
        }
        node.addAttribute("class", "Test");
        for (SharedPtr<Abstract::Material> const& material : nested) {
            manager.requestMaterial(material.get(), node.addChild("layer", String()));
        }
        for (ColorOrMap const& input : inputs) {
            // The flag asks for a colour here, while the map below asks for a scalar; it decides
            // how a grey constant is written.
            manager.requestColorOrMap(input, false, node.addChild("input", String()));
        }
        return true;
    }

    std::vector<SharedPtr<Abstract::Material>> nested;
    std::vector<ColorOrMap> inputs;
    // Mutable because the export method is const, and atomic because the last test requests the
    // same objects from several threads at once.
    mutable std::atomic<int> exports{0};

private:
    String mName;
    bool mDescribes;
};

// A map whose export writes class "Test" with its nested inputs, or answers false.
class ExportingMap : public Abstract::Map {
public:
    explicit ExportingMap(char const* name, bool describes = true) : mName(name), mDescribes(describes) {}

    // The three evaluations are there because the interface demands them. They give black, zero or
    // a zero direction with full alpha, and no expectation in these tests rests on them.
    Rgb evalColor(IShadeContext const&, TextureCache*, float& alpha) const override {
        alpha = 1.f;
        return Rgb();
    }
    float evalMono(IShadeContext const&, TextureCache*, float& alpha) const override {
        alpha = 1.f;
        return 0.f;
    }
    Dir evalBump(IShadeContext const&, TextureCache*) const override { return Dir(); }
    bool exportMap(IResourceManager& manager, XmlWriterNode& node) const override {
        ++exports;
        if (!mDescribes) {
            return false;
        }
        node.addAttribute("class", "Test");
        for (ColorOrMap const& input : inputs) {
            // As a scalar input, a grey such as 0.25 is written as one number, which the test of
            // the definition order looks for.
            manager.requestColorOrMap(input, true, node.addChild("input", String()));
        }
        return true;
    }
    String name() const override { return mName; }

    std::vector<ColorOrMap> inputs;
    mutable std::atomic<int> exports{0};

private:
    String mName;
    bool mDescribes;
};

// The converted string is a temporary, but the returned std::string copies its characters before
// it goes away.
std::string text(String const& value) {
    return String::toNative(value).cStr();
}

FilePath pathOf(std::string const& text) {
    return FilePath(String::fromUtf8(text.c_str()));
}

// The names of the definitions of a closed library, in file order.
std::vector<std::string> definitionNames(std::string const& library) {
    XmlReaderNode const document(String::fromUtf8(library.c_str()));
    std::vector<std::string> names;
    // The document's first child is the library element, and that element's children are the
    // definitions. The text therefore has to be complete, with its closing tag.
    for (XmlReaderNode const* definition = document.getFirstChild()->getFirstChild(); definition;
         definition = definition->getNextSibling()) {
        String name;
        definition->tryGetAttribute("name", name);
        names.push_back(text(name));
    }
    return names;
}

// The element a material request turns into a reference.
std::string referenceTo(ResourceManager& manager, Abstract::Material const& material) {
    // Every call starts from an empty element, so the result shows just what this one request
    // wrote.
    XmlWriterNode node("material", String());
    manager.requestMaterial(&material, node);
    return text(node.toString(false));
}

TEST(ResourceManagerTest, AMaterialIsDefinedOnceHoweverOftenItIsRequested) {
    ExportFolder folder;
    ExportingMaterial const wood("Wood");
    // The answer has to be the same each time, while the count below proves that the definition
    // was made on the first request and reused for the other 999.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(referenceTo(folder.manager, wood), "<material class=\"Reference\">Wood</material>");
    }
    // Closing finishes the libraries with their end tags, so it has to come before their text is
    // read.
    folder.close();
    EXPECT_EQ(wood.exports, 1);
    EXPECT_EQ(definitionNames(folder.materialsText()), std::vector<std::string>{"Wood"});
    EXPECT_EQ(folder.materialsText(), "<mtlLib>\n"
                                      "<materialDefinition name=\"Wood\">\n"
                                      "\t<material class=\"Test\"/>\n"
                                      "</materialDefinition>\n\n"
                                      "</mtlLib>\n");
}

TEST(ResourceManagerTest, NamesAreMadeUniqueWithoutRegardToCase) {
    ExportFolder folder;
    // A name is an identifier ("-" becomes "_"); it must differ from the names before it as the
    // reader keys definitions, which reads the "-" of a suffix as "_" too.
    std::vector<std::pair<char const*, char const*>> const cases = {
        {"Wood", "Wood"},       {"Wood", "wood-0"},     {"WOOD", "wood-1"},
        {"wood-0", "wood_0-0"}, {"wood_1", "wood_1-0"}, {"Red brick #2", "Red_brick__2"},
        {"", "BLANK"},          {"blank", "blank-0"},
    };
    // Keeps the materials alive for the whole test, so each one has an address of its own and two
    // of them cannot be taken for the same.
    std::vector<SharedPtr<ExportingMaterial>> materials;
    // Each row depends on those before it. The second "Wood" clashes and gets a suffix, in lower
    // case, as does "WOOD". "wood-0" turns into "wood_0", which the reader cannot tell from the
    // "wood-0" already given, so it becomes "wood_0-0". In "Red brick #2" the second blank and the
    // "#" each become an underscore, and an empty name becomes "BLANK", which "blank" then clashes
    // with.
    for (auto const& [name, expected] : cases) {
        materials.push_back(makeSharedPtr<ExportingMaterial>(name));
        EXPECT_EQ(referenceTo(folder.manager, *materials.back()),
                  "<material class=\"Reference\">" + std::string(expected) + "</material>");
    }
    // Maps have a name space of their own.
    XmlWriterNode input("diffuse", String());
    // Although a material already has the name "Wood", the map gets it without a suffix. The black
    // constant behind the map is not written.
    folder.manager.requestColorOrMap(ColorOrMap(makeSharedPtr<ExportingMap>("Wood"), Rgb()), false, input);
    EXPECT_EQ(text(input.toString(false)), "<diffuse><map class=\"Reference\">Wood</map></diffuse>");
}

TEST(ResourceManagerTest, DefinitionsFollowEverythingTheyReferTo) {
    ExportFolder folder;
    SharedPtr<ExportingMap> const inner = makeSharedPtr<ExportingMap>("Inner");
    SharedPtr<ExportingMap> const outer = makeSharedPtr<ExportingMap>("Outer");
    outer->inputs.push_back(ColorOrMap(inner, Rgb(0.25f)));
    SharedPtr<ExportingMaterial> const coat = makeSharedPtr<ExportingMaterial>("Coat");
    coat->inputs.push_back(ColorOrMap(outer, Rgb()));
    SharedPtr<ExportingMaterial> const stone = makeSharedPtr<ExportingMaterial>("Stone");
    ExportingMaterial layered("Layered");
    // Stone appears twice, and the inner map is reached both directly and by way of coat and
    // outer, so the order below also shows that repeats add no definition.
    layered.nested = {stone, coat, stone};
    layered.inputs.push_back(ColorOrMap(inner, Rgb()));

    EXPECT_EQ(referenceTo(folder.manager, layered), "<material class=\"Reference\">Layered</material>");
    folder.close();
    // While Layered is being exported, Stone is finished first and then Coat, whose request for
    // Outer brings out Inner before it. Layered itself comes last, so a reader that goes from top
    // to bottom knows each name before it is used.
    EXPECT_EQ(definitionNames(folder.materialsText()), (std::vector<std::string>{"Stone", "Coat", "Layered"}));
    EXPECT_EQ(definitionNames(folder.mapsText()), (std::vector<std::string>{"Inner", "Outer"}));
    EXPECT_NE(folder.mapsText().find("\t\t<input>\n\t\t\t0.25\n\t\t\t<map class=\"Reference\">Inner</map>"),
              std::string::npos)
        << folder.mapsText();
    EXPECT_EQ(inner->exports, 1);
}

TEST(ResourceManagerTest, WhatCannotDescribeItselfIsWrittenRedAndReportedOnce) {
    ExportFolder folder;
    ExportingMaterial const odd("Odd", false);
    // Requested twice on purpose: the second request has to find the definition made for the first
    // and must not log again.
    referenceTo(folder.manager, odd);
    referenceTo(folder.manager, odd);
    SharedPtr<ExportingMap> const strange = makeSharedPtr<ExportingMap>("Strange", false);
    for (int i = 0; i < 2; ++i) {
        XmlWriterNode input("diffuse", String());
        folder.manager.requestColorOrMap(ColorOrMap(strange, Rgb()), false, input);
    }
    folder.close();

    // The definition keeps the name, so references to it stay valid, and a plain red material
    // takes the place of what could not be written.
    EXPECT_NE(folder.materialsText().find("<materialDefinition name=\"Odd\">\n"
                                          "\t<material class=\"Native\">\n"
                                          "\t\t<diffuse>1 0 0</diffuse>\n"),
              std::string::npos);
    EXPECT_NE(folder.mapsText().find("<mapDefinition name=\"Strange\">\n\t<map class=\"Solid\">1 0 0</map>"),
              std::string::npos);
    std::vector<LogMessage> const messages = folder.logger.messages();
    // Four requests, two messages: one for the material, as an error, and one for the map, as a
    // mere warning. The fatal check protects the indexed access below.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type(), LogMessage::Type::Error);
    EXPECT_EQ(messages[0].id(), -6);
    EXPECT_EQ(messages[0].text(), String("Trying to export unsupported material: Odd"));
    EXPECT_EQ(messages[1].type(), LogMessage::Type::Warning);
    EXPECT_EQ(messages[1].id(), -5);
    EXPECT_EQ(messages[1].text(), String("Trying to export unsupported map: Strange"));
}

TEST(ResourceManagerTest, ConstantsAreWrittenSoThatTheReaderRestoresThem) {
    struct Case {
        ColorOrMap input;
        bool scalar;
        char const* expected;
    };
    SharedPtr<ExportingMap> const map = makeSharedPtr<ExportingMap>("Grain");
    // Where a scalar is asked for, three equal channels shrink to one number, but unequal ones are
    // kept in full, so no value is lost. With a map, a black constant is left out and any other is
    // written in front of the reference.
    std::vector<Case> const cases = {
        {ColorOrMap(Rgb(0.5f)), false, "<c>0.5 0.5 0.5</c>"},
        {ColorOrMap(Rgb(0.5f)), true, "<c>0.5</c>"},
        // The mean would be 0.333333343 x 3 x (1 / 3), not 1 / 3 itself.
        {ColorOrMap(Rgb(1.f / 3.f)), true, "<c>0.333333343</c>"},
        {ColorOrMap(Rgb(0.2f, 0.4f, 0.6f)), true, "<c>0.2 0.4 0.6</c>"},
        {ColorOrMap(Rgb(0.f)), false, "<c>0 0 0</c>"},
        {ColorOrMap(map, Rgb(0.f)), false, "<c><map class=\"Reference\">Grain</map></c>"},
        {ColorOrMap(map, Rgb(0.f)), true, "<c><map class=\"Reference\">Grain</map></c>"},
        {ColorOrMap(map, Rgb(1.f, 0.f, 0.f)), false, "<c>1 0 0<map class=\"Reference\">Grain</map></c>"},
    };
    ExportFolder folder;
    for (Case const& c : cases) {
        XmlWriterNode node("c", String());
        folder.manager.requestColorOrMap(c.input, c.scalar, node);
        EXPECT_EQ(text(node.toString(false)), c.expected);
    }
    // Three rows use the map, all through one manager, so it is described once.
    EXPECT_EQ(map->exports, 1);
}

// Source files on disk, copied into the export's "assets/" folder.
class ResourceManagerFilesTest : public ::testing::Test {
protected:
    // Two folders, so that files of the same or a similar name can exist side by side and compete
    // for one name among the copies.
    ResourceManagerFilesTest() {
        std::filesystem::create_directories(sources.file("a"));
        std::filesystem::create_directories(sources.file("b"));
    }

    // A file of its own content under the sources folder; its path.
    std::string source(std::string const& name) {
        // The content names the file, so a copy shows which source it was made from.
        writeFile(sources.file(name), "content of " + name);
        return sources.file(name);
    }

    std::string request(std::string const& path) { return text(folder.manager.requestFile(pathOf(path))); }

    // The copy's bytes once the copies so far are in place.
    std::string asset(std::string const& relative) {
        // A request by itself does not put the copy under its final name, so this step has to come
        // before the read. Tests call it repeatedly, and copies placed earlier have to survive
        // that.
        folder.placeCopies();
        return readFile(folder.folder.file(relative));
    }

    Testing::TemporaryFolder sources;
    ExportFolder folder;
};

TEST_F(ResourceManagerFilesTest, EachFileIsCopiedOnceUnderAUniqueName) {
    std::string const wood = source("a/wood.jpg");
    EXPECT_EQ(request(wood), "assets/wood.jpg");
    // The clash is in the part before the ending, compared without regard to case: "Wood" meets
    // "wood" although one is a .png and the other a .jpg. The copy with the suffix is in lower
    // case and keeps its own ending.
    EXPECT_EQ(request(source("b/Wood.png")), "assets/wood-0.png");
    // A name without an ending gets a bare dot, so "README" becomes "README.".
    EXPECT_EQ(request(source("a/README")), "assets/README.");
    EXPECT_EQ(request(source("b/archive.tar.gz")), "assets/archive.tar.gz");
    // The same file through another path and through a hard link.
    EXPECT_EQ(request(sources.file("b/../a/wood.jpg")), "assets/wood.jpg");
    // A hard link is a second name of the same file on disk, so a comparison of paths alone would
    // not recognise it and would make another copy.
    ASSERT_EQ(::link(wood.c_str(), sources.file("b/linked.jpg").c_str()), 0);
    EXPECT_EQ(request(sources.file("b/linked.jpg")), "assets/wood.jpg");

    EXPECT_EQ(asset("assets/wood.jpg"), "content of a/wood.jpg");
    EXPECT_EQ(asset("assets/wood-0.png"), "content of b/Wood.png");
    EXPECT_EQ(asset("assets/README."), "content of a/README");
    EXPECT_EQ(asset("assets/archive.tar.gz"), "content of b/archive.tar.gz");
    // Six requests were made, two of them for the first file by other paths, so four copies must
    // remain.
    int copies = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(folder.folder.file("assets"))) {
        ++copies;
    }
    EXPECT_EQ(copies, 4);
}

TEST_F(ResourceManagerFilesTest, AMissingFileIsNamedAndReportedOnce) {
    // A missing file does not stop the export: the answer is a marker text that goes into the
    // scene where the path would have been.
    EXPECT_EQ(request(sources.file("a/missing.png")), "[MISSING_FILE]");
    EXPECT_EQ(request(sources.file("a/missing.png")), "[MISSING_FILE]");
    EXPECT_TRUE(std::filesystem::is_empty(folder.folder.file("assets")));
    std::vector<LogMessage> const messages = folder.logger.messages();
    // The second request gives the same marker without a second warning, so the manager must
    // remember what it failed to find.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type(), LogMessage::Type::Warning);
    EXPECT_NE(text(messages[0].text()).find(sources.file("a/missing.png")), std::string::npos);
}

TEST_F(ResourceManagerFilesTest, AFileThatIsItsOwnCopyStaysIntact) {
    // A scene read from an earlier export in this folder refers to the earlier copies.
    std::string const earlier = folder.folder.file("assets/wood.jpg");
    writeFile(earlier, "earlier copy");
    // Source and target are the same file here. The name must not get a suffix, and the copy must
    // not empty the file it is reading from.
    EXPECT_EQ(request(earlier), "assets/wood.jpg");
    EXPECT_EQ(asset("assets/wood.jpg"), "earlier copy");
}

TEST_F(ResourceManagerFilesTest, PathsAreReadThroughTheScenesFileSystem) {
    // The file system has the sources folder as its root, so the requests below use paths relative
    // to that folder, which mean nothing to the disk itself.
    ExportFolder throughFolder(makeSharedPtr<Io::DirectoryVfs>(pathOf(sources.path().string())));
    source("a/wood.jpg");
    EXPECT_EQ(text(throughFolder.manager.requestFile(pathOf("a/wood.jpg"))), "assets/wood.jpg");
    // The detour through "b/.." leads to the same file, so the answer is the existing copy and not
    // "wood-0.jpg".
    EXPECT_EQ(text(throughFolder.manager.requestFile(pathOf("b/../a/wood.jpg"))), "assets/wood.jpg");
    throughFolder.placeCopies();
    EXPECT_EQ(readFile(throughFolder.folder.file("assets/wood.jpg")), "content of a/wood.jpg");
}

TEST_F(ResourceManagerFilesTest, ACopyThatCannotBeWrittenFailsNamingTheFile) {
    // Without the folder the copy has no place to go. Unlike a missing source, which gives a
    // marker and a warning, this makes the export fail.
    std::filesystem::remove(folder.folder.file("assets"));
    std::string const wood = source("a/wood.jpg");
    EXPECT_NE(Testing::messageOf([&] { request(wood); }).find("assets/wood.jpg"), std::string::npos);
}

// An asset reached through a link that a third user planted in a shared sticky folder (as /tmp),
// as the file or as a folder on its way, fails the export naming the link and why, whether the
// system itself follows such links or protects them (fs.protected_symlinks), when it sees no file
// there; the folder owner's link is copied.
TEST_F(ResourceManagerFilesTest, AnAssetThroughALinkAnotherUserPlantedFailsNamingTheLink) {
    // Handing a link to another user takes administrator rights, so for an ordinary user the test
    // is skipped and not failed.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the administrator can plant a link owned by another user";
    }
    struct Case {
        char const* name;
        uid_t linkOwner;
        char const* request;
        // The link the message has to name. Null marks the case that must succeed.
        char const* link;
    };
    Case const cases[] = {
        {"a third user's link to the file", Testing::OTHER_USER, "shared/wood.jpg", "shared/wood.jpg"},
        {"a third user's link to its folder", Testing::OTHER_USER, "shared/folder/wood.jpg", "shared/folder"},
        {"the folder owner's link to the file", Testing::FOLDER_OWNER, "shared/wood.jpg", nullptr},
    };
    source("a/wood.jpg");
    std::filesystem::path const shared = sources.path() / "shared";
    for (bool const protectedLinks : {false, true}) {
        for (Case const& test : cases) {
            SCOPED_TRACE(::testing::Message() << test.name << (protectedLinks ? ", links protected" : ""));
            // Each round starts with a new folder, because the links of the round before belong to
            // another owner.
            std::filesystem::remove_all(shared);
            std::filesystem::create_directory(shared);
            // Set in a step of its own, because the process mask would take rights away at
            // creation. The leading 1 is the sticky bit, and 777 lets every user write.
            ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
            ASSERT_EQ(::chown(shared.c_str(), Testing::FOLDER_OWNER, Testing::FOLDER_OWNER), 0);
            std::filesystem::create_symlink(sources.file("a/wood.jpg"), shared / "wood.jpg");
            std::filesystem::create_symlink(sources.file("a"), shared / "folder");
            for (char const* const planted : {"wood.jpg", "folder"}) {
                // lchown changes the owner of the link itself; chown would follow it and change
                // the file or folder behind it.
                ASSERT_EQ(::lchown((shared / planted).c_str(), test.linkOwner, test.linkOwner), 0);
            }
            ExportFolder target(protectedLinks ? makeSharedPtr<Testing::ProtectedLinksVfs>() : nullptr);
            std::string const message =
                Testing::messageOf([&] { target.manager.requestFile(pathOf(sources.file(test.request))); });
            if (test.link) {
                EXPECT_NE(message.find("The link '" + sources.file(test.link) + "' is not followed: it lies in '" +
                                       shared.string() + "', a sticky folder that every user may write"),
                          std::string::npos)
                    << message;
            } else {
                // This is the text that messageOf returns when nothing was thrown, so the owner's
                // link was followed and the file accepted.
                EXPECT_EQ(message, "<no exception>");
            }
            // The refusal has to come as an exception alone. A warning here would mean that the
            // link had been treated as a missing file.
            EXPECT_TRUE(target.logger.messages().empty());
        }
    }
}

// Entries of a file system that is not the disk's, identified by their normalised paths.
TEST(ResourceManagerTest, EntriesOutsideTheDiskAreIdentifiedByTheirNormalisedPaths) {
    SharedPtr<Io::Testing::MemoryVfs> const files = makeSharedPtr<Io::Testing::MemoryVfs>();
    std::string bytes;
    for (int i = 0; i < 200000; ++i) {
        // The first term repeats every 256 bytes and the second moves the pattern on by one every
        // 512: byte 0 is 0, byte 512 is 3584 + 1, which leaves 1. Blocks that were swapped or
        // copied twice would therefore show.
        bytes += char(i * 7 + (i >> 9));
    }
    files->add("tex/wood.png", bytes);
    // Stored under both spellings, so a lookup would succeed for either. It is the manager that
    // has to see that they name one entry.
    files->add("tex/./wood.png", bytes);
    files->add("other/wood.png", "another wood");
    ExportFolder folder(files);
    EXPECT_EQ(text(folder.manager.requestFile(pathOf("tex/wood.png"))), "assets/wood.png");
    EXPECT_EQ(text(folder.manager.requestFile(pathOf("tex/./wood.png"))), "assets/wood.png");
    EXPECT_EQ(text(folder.manager.requestFile(pathOf("other/wood.png"))), "assets/wood-0.png");
    folder.placeCopies();
    EXPECT_EQ(readFile(folder.folder.file("assets/wood.png")), bytes);
    // Three requests opened two files: the second spelling was answered from the first copy
    // without reading anything.
    EXPECT_EQ(files->openedFiles(), 2);
}

// Claims more bytes than its one file delivers, as a source that shrinks while it is copied.
class ShrinkingVfs : public Io::Abstract::VirtualFileSystem {
public:
    class Stream : public Io::MemoryInputStream {
    public:
        Stream() { set(BYTES, sizeof(BYTES)); }
        // After a seek to the end the position is 4 + 10 = 14, which is how a reader learns the
        // size, while reading still delivers the four bytes. A seek to any other origin brings
        // back the true position.
        std::int64_t tellg() const override { return mAtEnd ? sizeof(BYTES) + 10 : Io::MemoryInputStream::tellg(); }
        void seekg(std::int64_t const offset, Io::SeekOrigin const origin) override {
            mAtEnd = origin == Io::SeekOrigin::End;
            Io::MemoryInputStream::seekg(offset, origin);
        }

    private:
        static constexpr std::uint8_t BYTES[4] = {1, 2, 3, 4};
        bool mAtEnd = false;
    };

    AutoPtr<Io::SeekableBinaryInputStream> openForReading(FilePath const&) const override {
        return makeAutoPtr<Stream>();
    }
    bool fileExists(FilePath const&) const override { return true; }
    std::uint64_t fileId(FilePath const&) const override { return 0; }
};

TEST(ResourceManagerTest, ACopyOfAnotherSizeFailsAndIsNotRecorded) {
    ExportFolder folder(makeSharedPtr<ShrinkingVfs>());
    // The second attempt must fail just like the first. If the name had been recorded despite the
    // failure, it would be answered as if the copy existed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string const message = Testing::messageOf([&] { folder.manager.requestFile(pathOf("maps/bark.png")); });
        EXPECT_NE(message.find("maps/bark.png"), std::string::npos) << message;
        // The size in the message is the claimed one, 14, and not the four bytes that arrived.
        EXPECT_NE(message.find("14 bytes"), std::string::npos) << message;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.folder.file("assets")));
}

TEST(ResourceManagerTest, ConcurrentRequestsWriteEachDefinitionOnce) {
    constexpr int MATERIALS = 16;
    constexpr int THREADS = 8;
    ExportFolder folder;
    SharedPtr<ExportingMap> const shared = makeSharedPtr<ExportingMap>("Shared");
    std::vector<SharedPtr<ExportingMaterial>> materials;
    for (int i = 0; i < MATERIALS; ++i) {
        // All sixteen carry the same name, so the threads compete for suffixes as well as for
        // definitions, and all of them need the one shared map.
        materials.push_back(makeSharedPtr<ExportingMaterial>("Brick"));
        materials.back()->inputs.push_back(ColorOrMap(shared, Rgb()));
    }
    // One list for each thread, created before any thread starts. A thread adds to its own list
    // alone, so this needs no lock.
    std::vector<std::vector<std::string>> seen(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // The thread number is captured by value, because the loop changes it while the thread
        // runs. The rest is captured by reference and outlives the threads, which are joined
        // below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < MATERIALS; ++i) {
                // Each thread starts at another material and goes round, so at any moment the
                // threads tend to ask for different ones, and each material is requested by all
                // eight.
                seen[t].push_back(referenceTo(folder.manager, *materials[(i + t) % MATERIALS]));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The libraries are closed after the last thread has ended, as a request that came later would
    // find no open file.
    folder.close();
    EXPECT_EQ(definitionNames(folder.materialsText()).size(), std::size_t(MATERIALS));
    EXPECT_EQ(definitionNames(folder.mapsText()), std::vector<std::string>{"Shared"});
    for (int t = 1; t < THREADS; ++t) {
        for (int i = 0; i < MATERIALS; ++i) {
            // Entry i of thread t belongs to material (i + t) % 16, which thread 0 has at that
            // very index since it started at 0. For t = 3 and i = 15 that is 18 % 16 = 2. All
            // threads must have been given the same name for the same material.
            EXPECT_EQ(seen[t][i], seen[0][(i + t) % MATERIALS]);
        }
    }
}

} // namespace
} // namespace Tessra
