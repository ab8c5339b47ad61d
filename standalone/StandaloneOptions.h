#pragma once

#include "base/common/Array.h"
#include "base/string/String.h"
#include "standalone/StandaloneParams.h"

#include <ostream>

namespace Tessra {

// The command line of one standalone run, read into the run parameters.
struct StandaloneOptions {
    StandaloneParams params;
    // How often the scene is rendered ("-loop").
    int iterations = 1;
    // 0, or 1 when an option had no or an invalid value.
    int result = 0;
};

// True when the argument is the option word: whole argument, ASCII letters compared without
// regard to case.
bool isOption(String const& argument, char const* option);

// Reads "-silent", "-bench", "-splash" and "-loop" and the scene path from the arguments. Every
// error is written to the stream (without a line end) and makes the result 1; reading goes on
// after an error, so all of them are reported. "-c" and "-o" are left to the render run.
StandaloneOptions readStandaloneOptions(Array<String> const& arguments, std::ostream& errors);

// The "-o" requests of an argument list, in argument order.
struct OutputRequest {
    FilePath path;
    // False with the letter "r": raw values instead of colour-mapped ones.
    bool colorMapped = true;
    // The letter "a": write alpha too.
    bool withAlpha = false;
};
Array<OutputRequest> readOutputRequests(Array<String> const& arguments);

// The files given with "-c", in argument order.
Array<FilePath> readConfFiles(Array<String> const& arguments);

} // namespace Tessra
