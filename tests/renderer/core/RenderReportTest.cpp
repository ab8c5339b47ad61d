/*
 * Checks the XML report built from a render session, first as text and as a parsed tree, then as a
 * file on disk. The fixture ties statistics, settings, a scene, a logger and a frame buffer into
 * one session object. A test changes one of these and builds the report afresh, so the order is
 * always to alter the state first and then ask for the text. The file tests add a temporary folder
 * and look at both the bytes left on disk and the messages logged.
 */
#include "renderer/core/RenderReport.h"

#include "base/common/Function.h"
#include "base/xml/XmlReaderNode.h"
#include "renderer/api/IMaterialSet.h"
#include "renderer/api/Logger.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/stats/Stats.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MapSettings.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Tessra {
namespace {

// GoogleTest sets environments up in the order of registration and tears them down in reverse, so
// the library is started before the settings registry is filled and outlasts it.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);

// Gives standard strings, which GoogleTest can compare and print. The text is copied before the
// temporary it points into goes away at the end of the statement.
std::string native(String const& text) {
    return String::toNative(text).cStr();
}

// The names of the element's children, or of the attribute `name` of each child.
std::vector<std::string> childNames(XmlReaderNode const& node, char const* const attribute = nullptr) {
    std::vector<std::string> names;
    // The value starts as the element's name and the attribute is read over it only when one was
    // asked for, so one helper serves both kinds of list. Children are appended in document order,
    // on which the order checks depend.
    node.enumerateChildren(makeWrapperFunction([&](XmlReaderNode const& child) {
        String value = child.getName();
        if (attribute) {
            child.tryGetAttribute(String(attribute), value);
        }
        names.push_back(native(value));
    }));
    return names;
}

// The value stays text even when it is a number, so callers that need to count convert it
// themselves.
std::string attributeOf(XmlReaderNode const& node, char const* const name) {
    String value;
    node.tryGetAttribute(String(name), value);
    return native(value);
}

// The session is given the addresses of the other members, so it is declared last: members are
// built in declaration order and destroyed in reverse, and the session never outlives what it
// points to. The statistics come first because the frame buffer's constructor takes their address.
class RenderReportTest : public ::testing::Test {
protected:
    RenderReportTest()
        : frameBuffer(&stats, false),
          session(&scene, &settings, &frameBuffer, &logger, ICore::AdditionalInfo(), &stats, nullptr) {
        // 40 x 25 gives 1000 pixels, which keeps the expected rates round.
        settings.setValue<SettingId::ImageWidth>(40);
        settings.setValue<SettingId::ImageHeight>(25);
    }

    GeometryGroup& addGroup(int const instances, int const primitives) {
        // Counting the scene's next id down gives each group an id of its own. The primitives are
        // default triangles with identical placements for the instances, since the callers care
        // only about the counts. The reference returned lets a test add further instances.
        auto& group = *dynamic_cast<GeometryGroup*>(scene.addGeomGroup(scene.nextGroupId--));
        for (int i = 0; i < primitives; ++i) {
            TriangleData data;
            group.addPrimitive(data);
        }
        for (int i = 0; i < instances; ++i) {
            group.addInstance(AnimatedType<AffineTm>(AffineTm::IDENTITY), &group, nullptr);
        }
        return group;
    }

    // Nothing is cached: each call builds a new report, so a test can change the session and call
    // again to see the effect.
    std::string text() const { return native(buildRenderReport(session).toString(true)); }

    // Feeds the text back through the XML reader, so a report that is not well formed would fail
    // here too.
    XmlReaderNode parsed() const { return XmlReaderNode(buildRenderReport(session).toString(true)); }

    Stats stats;
    Testing::MapSettings settings;
    Scene scene;
    Testing::RecordingLogger logger;
    FrameBuffer frameBuffer;
    InternalInterface session;
};

// The order of sections and entries is part of the expected result, so adding, moving or renaming
// one means updating these lists. There is no host section because the session has no host data.
TEST_F(RenderReportTest, SectionsTimesAndStatsInOrder) {
    XmlReaderNode const document = parsed();
    XmlReaderNode const* const root = document.getChild("tessra_report");
    // Fatal, because the root is dereferenced by each check that follows.
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(childNames(*root), (std::vector<std::string>{"info", "times", "stats", "scene", "settings"}));
    EXPECT_EQ(childNames(*root->getChild("info")),
              (std::vector<std::string>{"timestamp", "build_name", "build_timestamp", "devel_enviro", "cpu_type",
                                        "system_threads", "filename", "frame", "camera", "outputFile", "renderstamp",
                                        "phys_memory_size", "processors", "logical_cores", "physical_cores", "os_info",
                                        "legacy_build", "build_type"}));
    // Times and statistics are told apart by their name attribute and not by the element's own
    // name.
    EXPECT_EQ(childNames(*root->getChild("times"), "name"),
              (std::vector<std::string>{"parsing", "displacement", "geometry", "light", "secondary", "primary",
                                        "render", "cleanup", "total"}));
    EXPECT_EQ(childNames(*root->getChild("stats"), "name"), (std::vector<std::string>{"unique_primitives",
                                                                                      "primitives",
                                                                                      "materials",
                                                                                      "instances",
                                                                                      "geometry_groups",
                                                                                      "samples",
                                                                                      "passes",
                                                                                      "rays",
                                                                                      "portals",
                                                                                      "light_shaders",
                                                                                      "lights",
                                                                                      "light_groups",
                                                                                      "hd_records",
                                                                                      "hd_interpolations",
                                                                                      "hd_rejected",
                                                                                      "samples_per_pixel",
                                                                                      "rays_per_sample",
                                                                                      "rays_per_second",
                                                                                      "samples_per_second",
                                                                                      "embree_elements"}));
    EXPECT_EQ(childNames(*root->getChild("scene")), (std::vector<std::string>{"geometry", "sun"}));
    EXPECT_EQ(native(root->getChild("info")->getChild("build_type")->getValue()), "release");
}

TEST_F(RenderReportTest, TextLayout) {
    std::string const report = text();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(report.rfind("<tessra_report>\n\t<info>\n\t\t<timestamp>", 0), 0u) << report;
    EXPECT_NE(report.find("\t\t<camera/>\n"), std::string::npos);
    EXPECT_NE(report.find("\t\t<devel_enviro>0</devel_enviro>\n"), std::string::npos);
    // No samples yet: nothing per pixel, and no rays per sample either.
    EXPECT_NE(report.find("<stat name=\"samples_per_pixel\">0</stat>"), std::string::npos);
    // Zero rays over zero samples is not a number. Some C libraries print it with a minus sign, so
    // the search looks for the ending after the statistic's name and not for the complete element.
    // Samples per pixel is an ordinary 0 / 1000 = 0.
    EXPECT_NE(report.find("nan</stat>", report.find("<stat name=\"rays_per_sample\">")), std::string::npos);
    EXPECT_NE(report.find("\t\t<geometry/>\n\t\t<sun active=\"0\"/>\n"), std::string::npos);
}

// One setting for each way of printing: floats use the short form with up to six digits, so a
// million becomes 1e+06; the colour drops its fourth component; booleans are words; and markup
// characters in strings are escaped. The enable flag is not set here, which shows that untouched
// settings are reported as well.
TEST_F(RenderReportTest, SettingsByTheirTypes) {
    settings.setValue<SettingId::ShadingFbSampleClamp>(1000000.f);
    settings.setValue<SettingId::DenoiseSensitivity>(0.5f);
    settings.setValue<SettingId::ColorMapTint>(Float4(1.f, 2.5f, 0.f, 0.f));
    settings.setValue<SettingId::SystemSceneReportFile>(String("a<b"));
    std::string const report = text();
    EXPECT_NE(report.find("<property name=\"shading.fbSampleClamp\">1e+06</property>"), std::string::npos);
    EXPECT_NE(report.find("<property name=\"denoise.sensitivity\">0.5</property>"), std::string::npos);
    EXPECT_NE(report.find("<property name=\"colorMap.tint\">1 2.5 0</property>"), std::string::npos);
    EXPECT_NE(report.find("<property name=\"shading.enable\">true</property>"), std::string::npos);
    EXPECT_NE(report.find("<property name=\"image.width\">40</property>"), std::string::npos);
    EXPECT_NE(report.find("<property name=\"system.sceneReportFile\">a&lt;b</property>"), std::string::npos);
}

// 2000 samples over 1000 pixels give 2, and 7000 rays over 2000 samples give 3.5. No phase has
// run, so the time counts as 0.001 seconds and 2000 / 0.001 is printed as 2e+06.
TEST_F(RenderReportTest, RatesFromCountersAndRegion) {
    stats.add(Statistic::SAMPLES, -1, 2000);
    stats.add(Statistic::RAYS, -1, 7000);
    std::string const report = text();
    // 40 x 25 pixels.
    EXPECT_NE(report.find("<stat name=\"samples_per_pixel\">2</stat>"), std::string::npos);
    EXPECT_NE(report.find("<stat name=\"rays_per_sample\">3.5</stat>"), std::string::npos);
    // Phase times of at most 1 ms count as 1 ms.
    EXPECT_NE(report.find("<stat name=\"samples_per_second\">2e+06</stat>"), std::string::npos);
    EXPECT_NE(report.find("<stat name=\"rays\">7000</stat>"), std::string::npos);

    // A region of zero width.
    settings.setValue<SettingId::ImageRegionStartX>(5);
    settings.setValue<SettingId::ImageRegionEndX>(5);
    EXPECT_NE(text().find("<stat name=\"samples_per_pixel\">inf</stat>"), std::string::npos);
}

// Added out of order on purpose. The group with one instance comes first although it has the most
// primitives; the two groups with two instances are then ordered by primitives, 3 before 5.
TEST_F(RenderReportTest, GroupsSortedByInstancesThenPrimitives) {
    addGroup(2, 5);
    addGroup(1, 9);
    addGroup(2, 3);
    // Kept in a variable because the references taken below point into this document and are valid
    // only while it exists.
    XmlReaderNode const document = parsed();
    XmlReaderNode const& geometry = *document.getChild("tessra_report")->getChild("scene")->getChild("geometry");
    std::vector<std::pair<std::string, std::string>> order;
    geometry.enumerateChildren(makeWrapperFunction([&](XmlReaderNode const& group) {
        order.emplace_back(attributeOf(group, "num_instances"), attributeOf(group, "num_primitives"));
        // Below the limit on instances, the count in the attribute matches the number of child
        // elements.
        EXPECT_EQ(group.getNumChildren(), std::stoi(attributeOf(group, "num_instances")));
    }));
    EXPECT_EQ(order, (std::vector<std::pair<std::string, std::string>>{{"1", "9"}, {"2", "3"}, {"2", "5"}}));
}

// Tests both sides of the limit. The larger group lists 10000 instances and then one element for
// the rest, so its child count is also 10001; only the name of the last child shows that the list
// was cut.
TEST_F(RenderReportTest, InstancesOfALargeGroupAreCutAfterTenThousand) {
    addGroup(10000, 1);
    addGroup(10001, 2);
    XmlReaderNode const document = parsed();
    XmlReaderNode const& geometry = *document.getChild("tessra_report")->getChild("scene")->getChild("geometry");
    std::vector<int> counts;
    std::vector<std::string> last;
    geometry.enumerateChildren(makeWrapperFunction([&](XmlReaderNode const& group) {
        counts.push_back(group.getNumChildren());
        std::vector<std::string> const names = childNames(group);
        last.push_back(names.back());
    }));
    EXPECT_EQ(counts, (std::vector<int>{10000, 10001}));
    EXPECT_EQ(last, (std::vector<std::string>{"instance", "rest_of_instances_omitted"}));
}

TEST_F(RenderReportTest, InstanceTransformsAndSun) {
    // Starts without instances, so the group holds only the two added by this test, one fixed and
    // one animated.
    GeometryGroup& group = addGroup(0, 1);
    // Each argument is a row with its translation in the last place, and the report prints the
    // twelve numbers row by row.
    AffineTm const moved(Float4(2.f, 0.f, 0.f, 1.f), Float4(0.f, 1.f, 0.f, 2.f), Float4(0.f, 0.f, 1.f, 3.f));
    auto& fixed = *dynamic_cast<SceneInstance*>(group.addInstance(AnimatedType<AffineTm>(moved), &group, nullptr));
    fixed.addMaterial(IMaterialSet());
    AnimatedType<AffineTm> animated;
    animated.samples().resize(2, false);
    // The samples are shifts by 0 and 4 along x. Their inverses shift by 0 and -4, the mean is -2,
    // and inverting that gives the 2 expected in the output.
    animated.sample(0) = AffineTm(Float4(1.f, 0.f, 0.f, 0.f), Float4(0.f, 1.f, 0.f, 0.f), Float4(0.f, 0.f, 1.f, 0.f));
    animated.sample(1) = AffineTm(Float4(1.f, 0.f, 0.f, 4.f), Float4(0.f, 1.f, 0.f, 0.f), Float4(0.f, 0.f, 1.f, 0.f));
    group.addInstance(animated, &group, nullptr);
    scene.sun.active = true;

    std::string const report = text();
    EXPECT_NE(report.find("<instance num_materials=\"1\" animated=\"0\">2 0 0 1 0 1 0 2 0 0 1 3</instance>"),
              std::string::npos)
        << report;
    // The mean of the inverse samples, inverted: a shift by 2.
    EXPECT_NE(report.find("<instance num_materials=\"0\" animated=\"1\">1 0 0 2 0 1 0 0 0 0 1 0</instance>"),
              std::string::npos);
    EXPECT_NE(report.find("<sun active=\"1\"/>"), std::string::npos);
}

// Well-formed host data is placed under a host element and indented to fit the report, not pasted
// in as it came.
TEST_F(RenderReportTest, HostXml) {
    session.additionalInfo.hostData = "<a x=\"1\"><b>text</b></a>";
    std::string report = text();
    EXPECT_NE(report.find("\t<host>\n\t\t<a x=\"1\">\n\t\t\t<b>text</b>\n\t\t</a>\n\t</host>\n"), std::string::npos)
        << report;

    // The inner element is never closed. Such data must not spoil the report: an empty host
    // element stands in for it and the rest is still built.
    session.additionalInfo.hostData = "<a><b></a>";
    report = text();
    EXPECT_NE(report.find("\t<host/>\n"), std::string::npos) << report;

    session.additionalInfo.hostData = "";
    // Searching without the closing bracket rules out both the empty and the filled form: with no
    // host data the element is left out.
    EXPECT_EQ(text().find("<host"), std::string::npos);
}

TEST_F(RenderReportTest, SessionTextsAndStamp) {
    session.additionalInfo.frame = "Frame 1";
    session.additionalInfo.outputFile = FilePath(String("out/image.png"));
    // The report has to carry the stamp with its placeholder replaced, here by 0, and not the
    // template.
    frameBuffer.updateRenderStamp(String("stamp %pp"), true);
    std::string const report = text();
    EXPECT_NE(report.find("<frame>Frame 1</frame>"), std::string::npos);
    EXPECT_NE(report.find("<outputFile>out/image.png</outputFile>"), std::string::npos);
    EXPECT_NE(report.find("<renderstamp>stamp 0</renderstamp>"), std::string::npos);
}

// Adds a folder of its own to each test, so files from one test cannot affect another.
class RenderReportFileTest : public RenderReportTest {
protected:
    Testing::TemporaryFolder const folder{"tessra-report"};
};

TEST_F(RenderReportFileTest, ReplacesTheFileAsUtf8) {
    std::filesystem::path const path = folder.path() / "report.xml";
    // The temporary stream is closed at the end of this statement, so the old content is on disk
    // before the report is written. It is made very long so that a report written over it without
    // shortening the file would leave a tail.
    std::ofstream(path) << std::string(100000, 'x');
    session.additionalInfo.frame = String(L"Bild \u00e4");
    writeRenderReport(session, FilePath(String::fromUtf8(path.string().c_str())));
    std::string const written = Testing::readFile(path);
    EXPECT_EQ(written.rfind("<tessra_report>", 0), 0u);
    // The letter U+00E4 takes the two bytes C3 A4 in UTF-8.
    EXPECT_NE(written.find("<frame>Bild \xc3\xa4</frame>"), std::string::npos);
    // Single letters x may occur in a report, so the search is for 51 in a row, which could only
    // be left from the old content.
    EXPECT_EQ(written.find('x' + std::string(50, 'x')), std::string::npos);
    EXPECT_TRUE(logger.messages().empty());
}

// A report that cannot be written is an error with its own id, naming the file and the cause; an
// earlier report in its place keeps its bytes.
TEST_F(RenderReportFileTest, AReportThatCannotBeWrittenIsAnErrorNamingTheCause) {
    // The room is the largest file size allowed, in bytes. With 64 the file can be opened but the
    // report does not fit, so the failure comes while writing; the missing folder fails earlier.
    struct Case {
        char const* name;
        std::string file;
        rlim_t room;
        char const* cause;
    };
    Case const cases[] = {
        {"a missing folder", "missing/report.xml", RLIM_INFINITY, "No such file or directory"},
        {"a full disk", "report.xml", 64, "File too large"},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        Testing::RecordingLogger failures;
        // A fresh logger for each case makes the count of exactly one message meaningful. It lives
        // only for this iteration, so the session gets the fixture's logger back before the
        // checks.
        session.logger = &failures;
        std::filesystem::path const path = folder.path() / test.file;
        // Only the second case has a folder to put an earlier report in, and that file is written
        // before the size limit applies.
        if (std::filesystem::exists(path.parent_path())) {
            std::ofstream(path) << "earlier report";
        }
        {
            // The limit is confined to this block, so it is gone before the checks read files or
            // print failures.
            Testing::FileSizeLimit const fullDisk(test.room);
            writeRenderReport(session, FilePath(String::fromUtf8(path.string().c_str())));
        }
        session.logger = &logger;
        ASSERT_EQ(failures.messages().size(), 1u);
        EXPECT_EQ(failures.types()[0], LogMessage::Type::Error);
        EXPECT_EQ(failures.ids()[0], LogMessage::ID_RENDER_REPORT_NOT_WRITTEN);
        EXPECT_NE(failures.lines()[0].find("render report to " + path.string() + ": "), std::string::npos)
            << failures.lines()[0];
        EXPECT_NE(failures.lines()[0].find(test.cause), std::string::npos) << failures.lines()[0];
        if (std::filesystem::exists(path.parent_path())) {
            // Writing straight into the target would already have destroyed the old text when the
            // limit was hit, so the new report must not replace the file until it is complete.
            EXPECT_EQ(Testing::readFile(path), "earlier report");
        }
    }
}

} // namespace
} // namespace Tessra
