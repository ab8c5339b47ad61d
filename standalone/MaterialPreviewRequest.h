#pragma once

#include "base/common/Optional.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"

#include <cstddef>
#include <cstdint>
#include <streambuf>

namespace Tessra {

// One request of the material preview, as a material editor writes it to standard input: the
// quality, the image width and height and the output file name, separated by white space, then
// the text of a material library up to a NUL byte or the end of the input.
struct MaterialPreviewRequest {
    float quality = 1.f;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Its extension chooses the image format.
    FilePath file;
    // The library's body, one character per byte with the byte's value as its code point.
    String materialText;
    // The text ended at the end of the input: no request follows.
    bool endedInput = false;
};

// Reads the requests one after another from a stream of bytes. Numbers are read in the C locale
// whatever the process's locale: a whole word must be the number ("64x" and "1,5" are refused).
class MaterialPreviewRequestReader {
public:
    // The longest material text read; a longer one is refused.
    static constexpr std::size_t MAX_TEXT_BYTES = std::size_t(64) << 20;
    // The longest header word read; a longer one is refused.
    static constexpr std::size_t MAX_WORD_BYTES = 4096;

    explicit MaterialPreviewRequestReader(std::streambuf& input) : mInput(input) {}

    // The next request. Nothing when only white space is left before the end of the input. A
    // header cut short by the end of the input, or a field that is not of its form, throws
    // Exception "Wrong stdin input"; a material text longer than MAX_TEXT_BYTES and a file name
    // that is not UTF-8 throw an Exception that says so.
    Optional<MaterialPreviewRequest> next();

private:
    // The next word after white space, ended by white space or a NUL (which stays unread); empty at
    // the end of the input.
    std::string readWord();
    void readText(MaterialPreviewRequest& request);

    std::streambuf& mInput;
};

} // namespace Tessra
