/*
 * Loads expected output from the tests' source folder and compares produced text with it. The
 * whole texts decide whether they match; splitting into lines serves only to find the place to
 * report.
 */
#include "tests/support/ExpectedText.h"

#include "tests/support/TextLines.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace Tessra::Testing {

std::string expectedFilePath(std::string const& pathBelowTests) {
    return std::string(TESSRA_TESTS_SOURCE_DIR) + "/" + pathBelowTests;
}

std::string expectedText(std::string const& pathBelowTests) {
    std::string const path = expectedFilePath(pathBelowTests);
    // Binary mode keeps line breaks as they are stored, so the comparison is byte for byte.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // This marks the test as failed without ending it, so the caller goes on with an empty
        // text.
        ADD_FAILURE() << "cannot read the expected file " << path;
        return std::string();
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

::testing::AssertionResult matchesExpectedText(std::string const& actual, std::string const& pathBelowTests) {
    std::string const expected = expectedText(pathBelowTests);
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    std::vector<std::string> const actualLines = linesOf(actual);
    std::vector<std::string> const expectedLines = linesOf(expected);
    std::size_t line = 0;
    while (line < actualLines.size() && line < expectedLines.size() && actualLines[line] == expectedLines[line]) {
        ++line;
    }
    auto const lineOr = [](std::vector<std::string> const& lines, std::size_t const index) {
        return index < lines.size() ? "'" + lines[index] + "'" : std::string("<end>");
    };
    // Equal lines but different texts: the line breaks at the end differ.
    return ::testing::AssertionFailure() << pathBelowTests << " differs at line " << line + 1 << ":\n  expected "
                                         << lineOr(expectedLines, line) << "\n  produced "
                                         << lineOr(actualLines, line);
}

} // namespace Tessra::Testing
