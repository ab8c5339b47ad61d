#include "base/io/TemporaryNames.h"

#include "base/common/Exception.h"
#include "base/io/PrivateFolderNames.h"
#include "base/string/ToStr.h"
#include "base/system/SystemText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <sys/random.h>
#include <unistd.h>

namespace Tessra::Io::Detail {

namespace {

// What follows the name: MARKER, the process, '-', the token, ENDING.
constexpr char const MARKER[] = ".tessra-";
constexpr char const ENDING[] = ".tmp";
// The largest process number the system gives (PID_MAX_LIMIT, 2^22 on 64-bit systems), and its
// digits.
constexpr long MAX_PROCESS = 4194304;
constexpr std::size_t MAX_PROCESS_DIGITS = 7;
// The letters and digits of a random token.
constexpr char const RANDOM_CHARACTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool isDigit(char const c) noexcept {
    return c >= '0' && c <= '9';
}

bool isLetterOrDigit(char const c) noexcept {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool allDigits(std::string_view const text) noexcept {
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// The process a name's part gives, written as the program writes it (no sign, no leading zero);
// 0 for any other text.
pid_t processOf(std::string_view const digits) noexcept {
    if (!allDigits(digits) || digits.front() == '0' || digits.size() > MAX_PROCESS_DIGITS) {
        return 0;
    }
    long value = 0;
    for (char const digit : digits) {
        value = value * 10 + (digit - '0');
    }
    return value <= MAX_PROCESS ? pid_t(value) : 0;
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

String countToken(unsigned const count) {
    char digits[COUNT_DIGITS + 1] = {};
    std::snprintf(digits, sizeof(digits), "%0*u", int(COUNT_DIGITS), count);
    return String::fromUtf8(digits);
}

TemporaryNameParts temporaryNameParts(char const* const name) noexcept {
    std::string_view const whole(name);
    std::string_view const marker(MARKER);
    std::string_view const ending(ENDING);
    if (whole.size() < marker.size() + ending.size() || whole.substr(whole.size() - ending.size()) != ending) {
        return {};
    }
    // The last marker: a name may hold one of its own.
    std::size_t const at = whole.substr(0, whole.size() - ending.size()).rfind(marker);
    if (at == std::string_view::npos) {
        return {};
    }
    std::string_view const rest = whole.substr(at + marker.size(), whole.size() - ending.size() - at - marker.size());
    std::size_t const dash = rest.find('-');
    if (dash == std::string_view::npos) {
        return {};
    }
    pid_t const process = processOf(rest.substr(0, dash));
    if (process == 0) {
        return {};
    }
    return {whole.substr(0, at), process, rest.substr(dash + 1)};
}

bool isRandomToken(std::string_view const token) noexcept {
    return token.size() == RANDOM_LENGTH && std::all_of(token.begin(), token.end(), isLetterOrDigit);
}

bool isCountToken(std::string_view const token) noexcept {
    return token.size() == COUNT_DIGITS && allDigits(token);
}

bool isOlderCountToken(std::string_view const token) noexcept {
    // Written as a number is: "0" alone, or no leading zero.
    return token.size() < COUNT_DIGITS && allDigits(token) && (token == "0" || token.front() != '0');
}

bool isPrivateFolderName(std::string_view const name) noexcept {
    return std::any_of(std::begin(PRIVATE_FOLDER_NAMES), std::end(PRIVATE_FOLDER_NAMES),
                       [name](char const* const own) { return name == own; });
}

String folderPrefixOf(FilePath const& path) {
    return path.text().getSubstr(0, path.text().length() - path.fileName().length());
}

} // namespace Tessra::Io::Detail
