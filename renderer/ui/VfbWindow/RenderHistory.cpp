#include "renderer/ui/VfbWindow/RenderHistory.h"

#include "base/common/Exception.h"
#include "base/io/FileSystem.h"
#include "base/math/Bucket.h"
#include "base/system/Unix.h"
#include "renderer/api/IStats.h"
#include "renderer/frameBuffer/FrameBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace Tessra {

namespace {

constexpr int NUMBER_MIN_DIGITS = 4;

std::tm currentLocalTime() {
    std::time_t const now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

bool isDigit(wchar_t const c) {
    return c >= L'0' && c <= L'9';
}

// Reads at least `minimum` digits from `at`; false when fewer are there.
bool skipDigits(String const& text, int& at, int const minimum, int const maximum) {
    int const start = at;
    while (at < text.length() && at - start < maximum && isDigit(text[at])) {
        ++at;
    }
    return at - start >= minimum;
}

bool skipText(String const& text, int& at, wchar_t const* const expected) {
    for (wchar_t const* c = expected; *c; ++c, ++at) {
        if (at >= text.length() || text[at] != *c) {
            return false;
        }
    }
    return true;
}

} // namespace

RenderHistory::RenderHistory() : localTime(currentLocalTime) {}

RenderHistory::~RenderHistory() {
    clear();
}

FilePath RenderHistory::historyFolder() const {
    String const directory = workingDirectory.genericStr();
    if (directory == String("/")) {
        return FilePath(String("history/"));
    }
    return FilePath(directory + String("/history/"));
}

bool RenderHistory::isItemFileName(String const& name) {
    // number "-" hh "_" mm "_pass" passes ".exr"
    int at = 0;
    return skipDigits(name, at, NUMBER_MIN_DIGITS, String::nPos) && skipText(name, at, L"-") &&
           skipDigits(name, at, 2, 2) && skipText(name, at, L"_") && skipDigits(name, at, 2, 2) &&
           skipText(name, at, L"_pass") && skipDigits(name, at, 1, String::nPos) && skipText(name, at, L".exr") &&
           at == name.length();
}

Optional<String> RenderHistory::addItem(FrameBuffer const* const frameBuffer, IStats const& stats,
                                        Bitmap<RgbBytes, false> const& thumbnail, int const maxSizeMb) {
    // Step 1: the time and pass text of the name and the label.
    std::tm const time = localTime();
    unsigned long long const passes = stats.getStatistic(Statistic::PASSES);
    char timeAndPasses[64];
    std::snprintf(timeAndPasses, sizeof(timeAndPasses), "%02d_%02d_pass%llu", time.tm_hour, time.tm_min, passes);

    // Step 2: the folder.
    FilePath const folder = historyFolder();
    if (!Io::dirExists(folder) && !Io::createDirs(folder)) {
        return String("The render history folder cannot be created: ") + folder.genericStr() + String(": ") +
               Unix::systemErrorText(errno);
    }

    // Step 3: the path. The number never goes back and skips numbers whose file exists, so a new
    // dump never overwrites another item's file.
    FilePath path;
    do {
        char number[32];
        std::snprintf(number, sizeof(number), "%0*lld-", NUMBER_MIN_DIGITS, static_cast<long long>(nextNumber++));
        path = FilePath(folder.genericStr() + String::fromUtf8(number) + String::fromUtf8(timeAndPasses) +
                        String(".exr"));
    } while (Io::fileExists(path));

    // Steps 4 to 7: make room for the new dump, estimated from the frame buffer's size.
    Pixel const size = frameBuffer->getImageSize();
    trim(folder, estimateBytes(frameBuffer->getNumElements(), size), std::int64_t(maxSizeMb) * BYTES_PER_MB);

    // Step 8: the dump, with an empty statistics record; a failed one leaves no file.
    try {
        frameBuffer->writeExrDump(path, FrameBuffer::ExrStats{}, Bucket(Pixel(0, 0), size));
    } catch (Exception const& error) {
        return String("The render history could not save the snapshot: ") + error.getMessage();
    }

    // Step 9: the item, labelled with the time and the passes for the compare view.
    char label[96];
    std::snprintf(label, sizeof(label), " %02d:%02d:%02d  |  %llu passes", time.tm_hour, time.tm_min, time.tm_sec,
                  passes);
    items.push_back(makeSharedPtr<Viewable>(frameBuffer, String::fromUtf8(label), path, thumbnail));
    return NULL_OPTIONAL;
}

void RenderHistory::trim(FilePath const& folder, std::int64_t estimate, std::int64_t const cap) {
    // Only the store's own files count; anything else in the folder is the user's.
    struct Listed {
        FilePath path;
        Optional<Io::TimeStamp> changed;
        std::int64_t size;
    };
    std::vector<Listed> files;
    for (FilePath const& path : Io::getFiles(folder, Io::GET_FILES_FILES)) {
        if (isItemFileName(path.fileName())) {
            files.push_back({path, Io::getFileTimeStamp(path, Io::STATUS_CHANGE_TIME), Io::fileSize(path)});
        }
    }
    for (Listed const& file : files) {
        estimate += std::max<std::int64_t>(file.size, 0);
    }
    if (estimate <= cap) {
        return;
    }
    // Oldest status change first; a file whose time cannot be read goes last.
    std::stable_sort(files.begin(), files.end(), [](Listed const& a, Listed const& b) {
        if (!a.changed || !b.changed) {
            return bool(a.changed) && !b.changed;
        }
        return a.changed.value() < b.changed.value();
    });
    for (Listed const& file : files) {
        auto const owner = std::find_if(items.begin(), items.end(), [&file](SharedPtr<Viewable> const& item) {
            return item->getFilePath().genericStr() == file.path.genericStr();
        });
        if (owner != items.end()) {
            remove(int(owner - items.begin()));
        } else {
            Io::removeFile(file.path);
        }
        estimate -= std::max<std::int64_t>(file.size, 0);
        if (estimate <= cap) {
            return;
        }
    }
}

bool RenderHistory::removeFileOf(int const index) {
    FilePath const path = items[index]->getFilePath();
    bool const deleted = Io::fileExists(path) && Io::removeFile(path);
    // The pixels go at once, even while others still hold the viewable.
    items[index]->deselect();
    return deleted;
}

bool RenderHistory::remove(int const index) {
    // Listeners first: the compare view lets go of the item before the store does.
    itemRemoved(index);
    bool const deleted = removeFileOf(index);
    items.erase(items.begin() + index);
    return deleted;
}

bool RenderHistory::clear() {
    bool allDeleted = true;
    for (int index = count() - 1; index >= 0; --index) {
        itemRemoved(index);
        allDeleted = removeFileOf(index) && allDeleted;
    }
    items.clear();
    items.shrink_to_fit();
    return allDeleted;
}

} // namespace Tessra
