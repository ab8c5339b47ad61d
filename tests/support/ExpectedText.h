#pragma once

#include <string>

#include <gtest/gtest.h>

namespace Tessra::Testing {

// The content of a checked-in file of expected output, by its path below tests/ (for example
// "standalone/expected/Usage.txt"). A test fails when the file cannot be read.
std::string expectedText(std::string const& pathBelowTests);

// The full path of a checked-in file below tests/, for the disabled tests that write one.
std::string expectedFilePath(std::string const& pathBelowTests);

// Compares a produced text with the expected file line by line and names the first line that
// differs, so that a change to the produced text shows where it is.
::testing::AssertionResult matchesExpectedText(std::string const& actual, std::string const& pathBelowTests);

} // namespace Tessra::Testing
