#include "base/io/TemporaryNames.h"

#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "base/system/SystemText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/random.h>
#include <unistd.h>

namespace Tessra::Io::Detail {

namespace {

// What follows the name: MARKER, the process, '-', the token, ENDING.
constexpr char const* MARKER = ".tessra-";
constexpr char const* ENDING = ".tmp";
// The most digits of a process number (the system's limit is 2^22).
constexpr std::size_t MAX_PROCESS_DIGITS = 9;
// The letters and digits of a random token, and its length.
constexpr char const RANDOM_CHARACTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int RANDOM_LENGTH = 6;

bool isDigit(char const c) noexcept {
    return c >= '0' && c <= '9';
}

bool isLetterOrDigit(char const c) noexcept {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

String temporaryName(String const& name, String const& token) {
    String const suffix = String(MARKER) + toStr(int(::getpid())) + String("-") + token + String(ENDING);
    // A name near the limit is cut, so that the suffix still fits.
    int kept = name.length();
    while (kept > 0 && Unix::systemTextLength(name.getSubstr(0, kept)) + Unix::systemTextLength(suffix) > NAME_MAX) {
        --kept;
    }
    return name.getSubstr(0, kept) + suffix;
}

String randomToken() {
    unsigned char bytes[RANDOM_LENGTH] = {};
    if (::getrandom(bytes, sizeof(bytes), 0) != ssize_t(sizeof(bytes))) {
        throw Exception::fileAccess(FilePath(String("/dev/urandom")), errno);
    }
    std::string token;
    for (unsigned char const byte : bytes) {
        token += RANDOM_CHARACTERS[byte % (sizeof(RANDOM_CHARACTERS) - 1)];
    }
    return String::fromUtf8(token.c_str());
}

pid_t temporaryNameOwner(char const* const name) noexcept {
    std::size_t const length = std::strlen(name);
    std::size_t const endingLength = std::strlen(ENDING);
    if (length <= endingLength || std::strcmp(name + length - endingLength, ENDING) != 0) {
        return 0;
    }
    // The last marker: a name may hold one of its own.
    char const* marker = nullptr;
    for (char const* found = std::strstr(name, MARKER); found != nullptr; found = std::strstr(found + 1, MARKER)) {
        marker = found;
    }
    if (marker == nullptr) {
        return 0;
    }
    char const* const process = marker + std::strlen(MARKER);
    char const* const end = name + length - endingLength;
    char const* dash = process;
    while (dash < end && isDigit(*dash)) {
        ++dash;
    }
    if (dash == process || dash >= end || *dash != '-' || std::size_t(dash - process) > MAX_PROCESS_DIGITS ||
        dash + 1 == end) {
        return 0;
    }
    for (char const* token = dash + 1; token < end; ++token) {
        if (!isLetterOrDigit(*token)) {
            return 0;
        }
    }
    return pid_t(std::strtol(process, nullptr, 10));
}

String folderPrefixOf(FilePath const& path) {
    return path.text().getSubstr(0, path.text().length() - path.fileName().length());
}

} // namespace Tessra::Io::Detail
