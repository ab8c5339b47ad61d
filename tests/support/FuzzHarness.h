#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace Tessra::Testing {

using FuzzInput = std::span<std::uint8_t const>;

// Feeds damaged copies of a valid input to a reader: first every truncation (lengths 0 to size - 1),
// then copies with one to four random bytes changed (a new byte or one flipped bit), for
// TESSRA_FUZZ_SECONDS seconds (environment; default 2). Each copy lives in a heap block of exactly
// its length, so a sanitizer sees any read past its end. The reader may return or throw
// Tessra::Exception; anything else thrown fails the test with the case that caused it. The random
// seed is printed and taken from TESSRA_FUZZ_SEED when that is set, so a failure can be replayed.
// Returns the number of inputs fed.
long long fuzzReader(FuzzInput valid, std::function<void(FuzzInput)> const& reader);

// Feeds every file of the kept corpus of a fuzz target (tests/fuzz/<target>/, see
// tests/fuzz/Harnesses.h) to the reader, each as fuzzReader feeds an input, so that every input a
// fuzzer found or a finding left there stays a test. Returns the number of files fed; a corpus
// that is missing or empty fails the test.
long long replayCorpus(char const* target, std::function<void(FuzzInput)> const& reader);

} // namespace Tessra::Testing
