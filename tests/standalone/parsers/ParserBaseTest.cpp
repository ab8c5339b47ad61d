/*
 * Checks the helpers that scene parsing is built on: file reading and diagnostics, node ids,
 * include and exclude lists, and the ordering of definition names. The list tests join two of
 * them, since parseExcludeList turns names into handles through the NodeNaming it is given, so the
 * expected handles depend on the ids handed out before. Failures are compared as text taken from
 * messageOf, which yields "<no exception>" when nothing was thrown.
 */
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "standalone/parsers/Definitions.h"
#include "standalone/parsers/NodeNaming.h"
#include "standalone/parsers/XmlParserBase.h"
#include "tests/renderer/meshFiles/MemoryVfs.h"
#include "tests/standalone/parsers/RecordingGroup.h"
#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace Tessra {
namespace {

using Testing::messageOf;
using Testing::RecordingLogger;

TEST(XmlParserBaseTest, DiagnosticsNameTheParserAndTheFile) {
    RecordingLogger logger;
    // The content starts with a UTF-8 byte order mark, which readFile must drop, and holds a
    // two-byte letter it must decode. The e is written as \x65 because a plain e after \xBC would
    // be read as another hex digit of that escape.
    XmlParserBase const parser(String("XML-Scene"), FilePath(String("dir/scene.scn")), &logger,
                               Io::Testing::vfsWithFile("dir/scene.scn", "\xEF\xBB\xBFgr\xC3\xBC\x65n"));
    EXPECT_EQ(String(L"gr\u00FCen"), parser.readFile());

    // With false the problem is logged and the call returns; an empty text still gets the full
    // prefix.
    parser.reportProblem(false, String());
    parser.reportProblem(false, String("odd value"));
    ASSERT_EQ(2u, logger.lines().size());
    EXPECT_EQ("Warning in XML-Scene file: 'dir/scene.scn': ", logger.lines()[0]);
    EXPECT_EQ("Warning in XML-Scene file: 'dir/scene.scn': odd value", logger.lines()[1]);

    EXPECT_EQ("Fatal error in XML-Scene file: 'dir/scene.scn': Input XML is not well formed",
              messageOf([&] { parser.reportProblem(true, String("Input XML is not well formed")); }));
    // A fatal problem is thrown and not logged as well, so the count stays at 2.
    EXPECT_EQ(2u, logger.lines().size());

    // Construction succeeds although the file is absent; the error comes when it is read.
    XmlParserBase const missing(String("OBJ"), FilePath(String("mesh.obj")), &logger,
                                Io::Testing::vfsWithFile("other.obj", ""));
    EXPECT_EQ("Fatal error in OBJ file: 'mesh.obj': File does not exist/is not accessible",
              messageOf([&] { missing.readFile(); }));
}

TEST(NodeNamingTest, EveryDistinctNameGetsTheNextIdOnce) {
    // Ids start at 1, letter case makes a different name, and the empty string is a name like the
    // others.
    NodeNaming naming;
    EXPECT_EQ(1u, naming.getId(String("Box")));
    EXPECT_EQ(2u, naming.getId(String("box")));
    EXPECT_EQ(1u, naming.getId(String("Box")));
    EXPECT_EQ(3u, naming.getId(String()));

    // Threads asking for the same names at once agree on them, and no id is handed out twice.
    NodeNaming shared;
    // Sized before the threads start, so that each thread appends to its own inner vector and the
    // outer one never moves.
    std::vector<std::vector<std::uint64_t>> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&shared, &seen, t] {
            for (int i = 0; i < 200; ++i) {
                seen[t].push_back(shared.getId(String("node") + String(std::to_string(i).c_str())));
            }
        });
    }
    // The results may be read only after all the threads have ended.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 1; t < 4; ++t) {
        EXPECT_EQ(seen[0], seen[t]);
    }
    // The 200 shared names must have used up exactly 1 to 200; an id skipped or spent twice on one
    // name would push this one past 201.
    EXPECT_EQ(201u, shared.getId(String("last")));
}

struct ListRun {
    std::string error;
    ExcludedNodes nodes;
};

// When parsing throws, the assignment inside the lambda doesn't happen, so the run keeps default
// nodes beside its error text.
ListRun readList(NodeNaming& naming, char const* xml) {
    XmlReaderNode const document{String(xml)};
    XmlValidator validator(String("XML Scene"), FilePath(String("scene.scn")));
    ListRun run;
    run.error = messageOf([&] { run.nodes = parseExcludeList(validator, *document.getFirstChild(), naming); });
    return run;
}

TEST(ParseExcludeListTest, NamesBecomeNodeHandlesInDocumentOrder) {
    NodeNaming naming;
    // Takes id 1 in advance, so Lamp keeps 1 and Box gets 2. A handle is the id cast to a pointer,
    // and the repeated Box stays in the list.
    naming.getId(String("Lamp"));
    ListRun const excluded = readList(naming, "<list><excluded>Box</excluded><excluded>Lamp</excluded>"
                                              "<excluded>Box</excluded></list>");
    ASSERT_EQ("<no exception>", excluded.error);
    EXPECT_FALSE(excluded.nodes.include);
    ASSERT_EQ(3, excluded.nodes.nodes.size());
    EXPECT_EQ(reinterpret_cast<void*>(2), excluded.nodes.nodes[0]);
    EXPECT_EQ(reinterpret_cast<void*>(1), excluded.nodes.nodes[1]);
    EXPECT_EQ(reinterpret_cast<void*>(2), excluded.nodes.nodes[2]);

    // An empty name is accepted and, as the naming is shared with the list above, gets the next
    // id, 3.
    ListRun const included = readList(naming, "<list><included></included></list>");
    EXPECT_TRUE(included.nodes.include);
    ASSERT_EQ(1, included.nodes.nodes.size());
    EXPECT_EQ(reinterpret_cast<void*>(3), included.nodes.nodes[0]);
}

TEST(ParseExcludeListTest, BadListsFailBeforeAnyNameIsTaken) {
    struct Row {
        char const* xml;
        char const* message;
    };
    Row const rows[] = {
        {"<list><included>a</included><excluded>b</excluded></list>",
         "Must have either 'included' or 'excluded' nodes - but not both at the same time or neither."},
        {"<list/>", "Must have either 'included' or 'excluded' nodes - but not both at the same time or neither."},
        {"<list mode='x'><included>a</included></list>", "Element cannot have attributes"},
        {"<list><included>a</included><other>b</other></list>", "Unknown child element: 'other'"},
        {"<list><included><name>a</name></included></list>", "Element expected to be leaf"},
    };
    for (Row const& row : rows) {
        NodeNaming naming;
        ListRun const run = readList(naming, row.xml);
        EXPECT_NE(std::string::npos, run.error.find(row.message)) << row.xml << "\n" << run.error;
        // Id 1 for a new name shows that the failed list registered nothing, even where a valid
        // entry stood before the bad one.
        EXPECT_EQ(1u, naming.getId(String("fresh"))) << row.xml;
    }
}

TEST(DefinitionNameLessTest, NamesCompareWithoutRegardToCase) {
    DefinitionNameLess const less;
    // False in both directions means the two names are equivalent as keys.
    EXPECT_FALSE(less(String("RED_BRICK"), String("red_brick")));
    EXPECT_FALSE(less(String("red_brick"), String("RED_BRICK")));
    // In plain character order "B" would come before "a", so this holds only if case is ignored.
    // In the next check the shorter name precedes the one it begins.
    EXPECT_TRUE(less(String("a"), String("B")));
    EXPECT_TRUE(less(String("ab"), String("ABC")));
    MapDefinitions maps;
    maps[String("Wood")] = MapDefinition();
    EXPECT_EQ(1u, maps.count(String("WOOD")));
}

} // namespace
} // namespace Tessra
