#include "standalone/MaterialPreviewRequest.h"

#include "base/common/Exception.h"
#include "base/string/ToStr.h"

#include <charconv>
#include <cstring>
#include <istream>
#include <string>
#include <system_error>

namespace Tessra {

namespace {

constexpr int END = std::char_traits<char>::eof();
constexpr int NUL = 0;
// The material text is read this many bytes at a time.
constexpr std::streamsize TEXT_CHUNK_BYTES = 1 << 16;

// White space as the C locale's isspace sees it.
bool isSpace(int const byte) noexcept {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

[[noreturn]] void wrongInput() {
    throw Exception(String("Wrong stdin input"));
}

// The whole word as a number of type T, or the wrong-input failure.
template <typename T>
T numberOf(std::string const& word) {
    T value{};
    char const* const last = word.data() + word.size();
    std::from_chars_result const result = std::from_chars(word.data(), last, value);
    if (word.empty() || result.ec != std::errc() || result.ptr != last) {
        wrongInput();
    }
    return value;
}

} // namespace

std::string MaterialPreviewRequestReader::readWord() {
    int byte = mInput.sgetc();
    while (byte != END && isSpace(byte)) {
        byte = mInput.snextc();
    }
    std::string word;
    while (byte != END && byte != NUL && !isSpace(byte)) {
        if (word.size() == MAX_WORD_BYTES) {
            throw Exception("A request's header word is longer than the limit of " + toStr(int(MAX_WORD_BYTES)) +
                            String(" bytes"));
        }
        word.push_back(char(byte));
        byte = mInput.snextc();
    }
    return word;
}

void MaterialPreviewRequestReader::readText(MaterialPreviewRequest& request) {
    // The text starts right after the file name: the white space that follows it (the line end)
    // is its first character. It is read in chunks up to the NUL, which is consumed; the stream's
    // own search for the NUL runs over whole buffers at a time.
    std::istream stream(&mInput);
    std::string bytes;
    char chunk[TEXT_CHUNK_BYTES];
    for (;;) {
        stream.getline(chunk, TEXT_CHUNK_BYTES, char(NUL));
        std::size_t const stored = std::strlen(chunk);
        if (bytes.size() + stored > MAX_TEXT_BYTES) {
            throw Exception(String("The material text of a request is longer than the limit of 64 MiB"));
        }
        bytes.append(chunk, stored);
        if (stream.eof()) {
            request.endedInput = true;
            break;
        }
        if (!stream.fail()) {
            break;
        }
        // A full chunk: the NUL is further on.
        stream.clear();
    }
    // One code unit per byte: the byte's value is the character's code point.
    request.materialText = String(bytes.c_str());
}

Optional<MaterialPreviewRequest> MaterialPreviewRequestReader::next() {
    std::string const quality = readWord();
    if (quality.empty() && mInput.sgetc() == END) {
        return Optional<MaterialPreviewRequest>();
    }
    std::string const width = readWord();
    std::string const height = readWord();
    std::string const file = readWord();
    if (file.empty() || mInput.sgetc() == END) {
        wrongInput();
    }
    MaterialPreviewRequest request;
    request.quality = numberOf<float>(quality);
    request.width = numberOf<std::int32_t>(width);
    request.height = numberOf<std::int32_t>(height);
    if (!String::isUtf8(file.data(), int(file.size()))) {
        throw Exception(String("The output file name of a request is not UTF-8 text"));
    }
    request.file = FilePath(String::fromUtf8(file.c_str()));
    readText(request);
    return request;
}

} // namespace Tessra
