/*
 * Checks how a command line turns into options, output requests and configuration files. Most
 * tests run a table of argument lists through readStandaloneOptions, which returns the values and
 * writes its complaints to a stream; the whole text of that stream is compared. An error gives
 * result 1, while a warning leaves it at 0. readOutputRequests and readConfFiles take the same
 * kind of argument list but pick out only their own options, so one list can serve both.
 */
#include "standalone/StandaloneOptions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace Tessra {
namespace {

// Keeps the words in order and adds no program name: the first word is the first argument, the
// place where the scene is looked for.
Array<String> argumentsOf(std::vector<char const*> const& words) {
    Array<String> arguments(static_cast<int>(words.size()));
    for (std::size_t index = 0; index < words.size(); ++index) {
        arguments[static_cast<int>(index)] = String(words[index]);
    }
    return arguments;
}

// The expected outcome of one argument list; errors is the complete text of the stream, warnings
// included.
struct LoopCase {
    std::vector<char const*> arguments;
    int iterations;
    int result;
    std::string errors;
};

// Option names match in any case, and a count is read from the front of its value: "3x" gives 3
// and " 2" gives 2. A count below 1, or a value without a number, is an error and leaves
// iterations at 1. Errors carry no newline, so two of them run together, while a warning after an
// error starts on a new line. Only the first argument can be the scene: in the last case
// "scene.scn" comes second and is named as ignored.
TEST(StandaloneOptionsTest, LoopValuesAndErrors) {
    std::vector<LoopCase> const cases = {
        {{"scene.scn"}, 1, 0, ""},
        {{"scene.scn", "-loop", "3"}, 3, 0, ""},
        {{"scene.scn", "-LOOP", "3x"}, 3, 0, ""},
        {{"scene.scn", "-loop", " 2"}, 2, 0, ""},
        {{"scene.scn", "-loop", "0"}, 1, 1, "ERROR: Invalid value provided for -loop argument"},
        {{"scene.scn", "-loop", "-2"}, 1, 1, "ERROR: Invalid value provided for -loop argument"},
        {{"scene.scn", "-loop", "abc"}, 1, 1, "ERROR: Invalid value provided for -loop argument"},
        {{"scene.scn", "-loop"}, 1, 1, "ERROR: No value provided for -loop argument"},
        {{"scene.scn", "-splash"}, 1, 1, "ERROR: No value provided for -splash argument"},
        // Every error is reported, in argument order.
        {{"-loop", "x", "-splash"},
         1,
         1,
         "ERROR: Invalid value provided for -loop argumentERROR: No value provided for -splash argument"},
        // "-o" and "-c" need their value as well: without it nothing would be saved or read.
        {{"scene.scn", "-silent", "-o"}, 1, 1, "ERROR: No value provided for -o argument"},
        {{"scene.scn", "-oAR"}, 1, 1, "ERROR: No value provided for -oAR argument"},
        {{"scene.scn", "-c"}, 1, 1, "ERROR: No value provided for -c argument"},
        // Arguments that no option takes are still ignored, but named in one warning line.
        {{"scene.scn", "-o", "a.png", "-c", "x.conf", "-splash", "s.png", "-loop", "2", "-silent", "-bench"},
         2,
         0,
         ""},
        {{"scene.scn", "-silnet", "other.scn"},
         1,
         0,
         "Warning: ignoring the argument(s) '-silnet', 'other.scn', which no option takes\n"},
        {{"-silent", "scene.scn", "-c"},
         1,
         1,
         "ERROR: No value provided for -c argument\nWarning: ignoring the argument(s) 'scene.scn', which no option "
         "takes\n"},
    };
    for (LoopCase const& test : cases) {
        // A new stream for each case, so that the comparison sees this case's text alone.
        std::ostringstream errors;
        StandaloneOptions const options = readStandaloneOptions(argumentsOf(test.arguments), errors);
        // The last argument labels a failure, so no case may have an empty argument list.
        EXPECT_EQ(options.iterations, test.iterations) << test.arguments.back();
        EXPECT_EQ(options.result, test.result) << test.arguments.back();
        EXPECT_EQ(errors.str(), test.errors) << test.arguments.back();
    }
}

TEST(StandaloneOptionsTest, SceneAndSwitches) {
    // Shared by the first two calls, neither of which may complain; the emptiness check at the end
    // of the test covers both.
    std::ostringstream errors;
    StandaloneOptions const defaults = readStandaloneOptions(argumentsOf({"-silent"}), errors);
    // An option in first place is not taken for the scene, so the default name stands.
    EXPECT_EQ(defaults.params.scene.nativeStr(), String("export.scn"));
    EXPECT_TRUE(defaults.params.silent);
    EXPECT_FALSE(defaults.params.benchmark);

    // The value after "-splash" is visited like any argument: "-bench" is both.
    StandaloneOptions const both = readStandaloneOptions(argumentsOf({"my.scn", "-splash", "-Bench"}), errors);
    EXPECT_EQ(both.params.scene.nativeStr(), String("my.scn"));
    EXPECT_TRUE(both.params.benchmark);
    ASSERT_TRUE(both.params.splashImage.hasValue());
    // The value keeps its capital letter, although the same word was matched as an option
    // regardless of case.
    EXPECT_EQ(both.params.splashImage.value().nativeStr(), String("-Bench"));
    // The full list is kept, with the scene and the option's value in it.
    EXPECT_EQ(both.params.arguments.size(), 3);

    // "-loop -bench": an invalid count, and benchmark mode all the same.
    std::ostringstream loopErrors;
    StandaloneOptions const loopBench = readStandaloneOptions(argumentsOf({"a.scn", "-loop", "-bench"}), loopErrors);
    EXPECT_EQ(loopBench.result, 1);
    EXPECT_TRUE(loopBench.params.benchmark);
    EXPECT_TRUE(errors.str().empty());
}

TEST(StandaloneOptionsTest, OutputRequestsAndConfFiles) {
    // The letters after "-o" work in any order and case: "a" asks for alpha and "r" turns colour
    // mapping off. So "-OAR" gives alpha without mapping, "-or" neither, and "-oa" both. The final
    // "-c" has no value and must simply add no file here; readStandaloneOptions is what reports
    // it.
    Array<String> const arguments =
        argumentsOf({"s.scn", "-o", "a.png", "-OAR", "b.exr", "-or", "c.png", "-c", "one.conf", "-C", "two.conf",
                     "-oa", "d.png", "-c"});
    Array<OutputRequest> const outputs = readOutputRequests(arguments);
    // Stops the test on a wrong count, before the loop could index past the expected entries.
    ASSERT_EQ(outputs.size(), 4);
    struct Expected {
        char const* path;
        bool colorMapped;
        bool withAlpha;
    };
    Expected const expected[] = {{"a.png", true, false}, {"b.exr", false, true}, {"c.png", false, false},
                                 {"d.png", true, true}};
    for (int index = 0; index < outputs.size(); ++index) {
        EXPECT_EQ(outputs[index].path.nativeStr(), String(expected[index].path));
        EXPECT_EQ(outputs[index].colorMapped, expected[index].colorMapped) << expected[index].path;
        EXPECT_EQ(outputs[index].withAlpha, expected[index].withAlpha) << expected[index].path;
    }
    Array<FilePath> const confFiles = readConfFiles(arguments);
    ASSERT_EQ(confFiles.size(), 2);
    EXPECT_EQ(confFiles[0].nativeStr(), String("one.conf"));
    EXPECT_EQ(confFiles[1].nativeStr(), String("two.conf"));
}

// An error quotes the option as it was typed, hence "-DRSLAVE". Empty entries in a slave list are
// refused, both inside it ("a,,b") and at its end ("a,"). "-drDiscover" may stand without a value,
// but a network that is given needs a prefix length, and 33 is beyond the 32 bits of an IPv4
// address. "-drSlave" excludes the master's options, and "-bench" excludes "-drSlaves".
TEST(StandaloneOptionsTest, DistributedRenderingValuesAndErrors) {
    struct Case {
        std::vector<char const*> arguments;
        int result;
        std::string errors;
    } const cases[] = {
        {{"s.scn", "-drSlaves", "127.0.0.2,127.0.0.3", "-drDiscover", "127.0.0.0/8", "-drSaveFolder", "saved"}, 0, ""},
        {{"s.scn", "-drSlave", "127.0.0.2"}, 0, ""},
        {{"s.scn", "-drSlaves"}, 1, "ERROR: No value provided for -drSlaves argument"},
        {{"s.scn", "-drDiscover"}, 0, ""},
        {{"s.scn", "-drDiscover", "-drSlaves", "127.0.0.2"}, 0, ""},
        {{"s.scn", "-drSaveFolder"}, 1, "ERROR: No value provided for -drSaveFolder argument"},
        {{"s.scn", "-DRSLAVE"}, 1, "ERROR: No value provided for -DRSLAVE argument"},
        {{"s.scn", "-drSlaves", "a,,b"}, 1, "ERROR: Invalid value provided for -drSlaves argument"},
        {{"s.scn", "-drSlaves", "a,"}, 1, "ERROR: Invalid value provided for -drSlaves argument"},
        {{"s.scn", "-drDiscover", "10.0.0.0"}, 1, "ERROR: Invalid value provided for -drDiscover argument"},
        {{"s.scn", "-drDiscover", "10.0.0.0/33"}, 1, "ERROR: Invalid value provided for -drDiscover argument"},
        {{"s.scn", "-drSlave", "10.0.0.2"}, 1, "ERROR: Invalid value provided for -drSlave argument"},
        {{"s.scn", "-drSlave", "localhost"}, 1, "ERROR: Invalid value provided for -drSlave argument"},
        {{"s.scn", "-bench", "-drSlaves", "127.0.0.2"}, 1, "ERROR: -bench cannot be combined with -drSlaves"},
        {{"s.scn", "-drSlave", "127.0.0.2", "-drSlaves", "127.0.0.3"},
         1,
         "ERROR: -drSlave cannot be combined with the master's options"},
        {{"s.scn", "-drSaveFolder", "saved"}, 0, "Warning: -drSaveFolder is ignored without -drSlaves or -drDiscover\n"},
    };
    for (Case const& test : cases) {
        std::ostringstream errors;
        StandaloneOptions const options = readStandaloneOptions(argumentsOf(test.arguments), errors);
        // Each list has the scene first and an option second, so index 1 exists and gives the more
        // telling label.
        EXPECT_EQ(options.result, test.result) << test.arguments[1];
        EXPECT_EQ(errors.str(), test.errors) << test.arguments[1];
    }

    std::ostringstream errors;
    StandaloneOptions const master = readStandaloneOptions(
        argumentsOf({"s.scn", "-drSlaves", "127.0.0.2,host-b", "-drDiscover", "127.0.0.0/8", "-drSaveFolder", "saved"}),
        errors);
    ASSERT_EQ(master.params.drSlaves.size(), 2);
    EXPECT_EQ(master.params.drSlaves[0], String("127.0.0.2"));
    // A slave may be given by host name as well as by address; the list is split at the commas, in
    // order.
    EXPECT_EQ(master.params.drSlaves[1], String("host-b"));
    EXPECT_EQ(master.params.drDiscover.value(), String("127.0.0.0/8"));
    EXPECT_EQ(master.params.drSaveFolder.value().nativeStr(), String("saved"));
    // Names "-drSlaves" although "-drDiscover" was given as well.
    EXPECT_EQ(master.params.drOption, String("-drSlaves"));
    EXPECT_FALSE(master.params.drSlave.hasValue());

    // Without a network "-drDiscover" takes nothing of the next option.
    StandaloneOptions const local =
        readStandaloneOptions(argumentsOf({"s.scn", "-drDiscover", "-drSaveFolder", "saved"}), errors);
    // Present but empty means that the option was given without a network, which differs from its
    // absence.
    ASSERT_TRUE(local.params.drDiscover.hasValue());
    EXPECT_TRUE(local.params.drDiscover.value().isEmpty());
    EXPECT_EQ(local.params.drSaveFolder.value().nativeStr(), String("saved"));
    // Covers both calls above: "-drDiscover" alone is enough to keep the save folder from being
    // reported as ignored.
    EXPECT_EQ(errors.str(), "");
}

} // namespace
} // namespace Tessra
