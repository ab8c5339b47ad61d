/*
 * Small system helpers: secure random bytes, calendar time, a debugger check and the creation of
 * randomly named files and folders. Both creators share one retry loop, which draws a name through
 * secureRandom, hands the full path to a callback that creates exclusively, and reads errno to
 * tell a taken name from a folder that cannot be used.
 */
#include "base/system/Utils.h"

#include "base/system/Unix.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Tessra::Utils {

namespace {

// Enough tries that a folder holding most of the 62^4 names still gets a free one.
constexpr int MAX_NAME_TRIES = 10000;
constexpr int RANDOM_NAME_LENGTH = 4;

// Four letters or digits from the secure generator.
bool randomName(char (&name)[RANDOM_NAME_LENGTH + 1]) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[RANDOM_NAME_LENGTH];
    if (!secureRandom(bytes, RANDOM_NAME_LENGTH)) {
        return false;
    }
    for (int i = 0; i < RANDOM_NAME_LENGTH; ++i) {
        // sizeof counts the closing zero, so 1 is taken off to leave 62 characters; byte 200 gives
        // index 200 % 62 = 14, 'O'.
        name[i] = ALPHABET[bytes[i] % (sizeof(ALPHABET) - 1)];
    }
    name[RANDOM_NAME_LENGTH] = 0;
    return true;
}

// Tries random names in `folder` until `create` makes one exclusively; nothing when the folder
// cannot take any (missing, unwritable) or no free name turns up.
template <typename Create>
Optional<FilePath> createRandomNamed(FilePath const& folder, char const* suffix, Create create) {
    for (int attempt = 0; attempt < MAX_NAME_TRIES; ++attempt) {
        char name[RANDOM_NAME_LENGTH + 1];
        if (!randomName(name)) {
            return NULL_OPTIONAL;
        }
        FilePath const path = folder / (String(name) + String(suffix));
        if (create(path.platformStr().cStr())) {
            return path;
        }
        // Only a taken name is worth another draw. `create` must leave the errno of its failed
        // call in place, since this test decides whether the loop goes on.
        if (errno != EEXIST) {
            return NULL_OPTIONAL;
        }
    }
    return NULL_OPTIONAL;
}

} // namespace

bool secureRandom(unsigned char* data, int count) {
    if (count < 0 || (count > 0 && !data)) {
        return false;
    }
    int filled = 0;
    while (filled < count) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so each call
        // continues after the bytes already filled.
        ssize_t const got = ::getrandom(data + filled, static_cast<std::size_t>(count - filled), 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<int>(got);
    }
    return true;
}

float getFontScale() {
    return 1.0f;
}

bool isDebuggerAttached() {
    std::FILE* const status = std::fopen("/proc/self/status", "r");
    if (!status) {
        return false;
    }
    bool traced = false;
    char line[256];
    while (std::fgets(line, sizeof(line), status)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            // TracerPid is 0 when no process traces this one; atoi skips the blank before the
            // number.
            traced = std::atoi(line + 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return traced;
}

std::tm* convertToUTCCalendarTime(std::time_t const* when, std::tm* out) {
    return ::gmtime_r(when, out);
}

std::tm* convertToLocalCalendarTime(std::time_t const* when, std::tm* out) {
    return ::localtime_r(when, out);
}

Optional<FilePath> createRandomNamedFile(FilePath const& folder) {
    return createRandomNamed(folder, ".TMP", [](char const* path) {
        // O_EXCL makes the existence test and the creation one step, so a file that appears in
        // between gives EEXIST instead of being opened.
        int const descriptor = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            return false;
        }
        ::close(descriptor);
        return true;
    });
}

Optional<FilePath> createRandomNamedDirectory(FilePath const& parent) {
    // mkdir fails with EEXIST when the name is taken, so it is exclusive without a flag.
    return createRandomNamed(parent, "", [](char const* path) { return ::mkdir(path, 0700) == 0; });
}

} // namespace Tessra::Utils
