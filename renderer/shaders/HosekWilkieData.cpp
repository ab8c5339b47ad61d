/*
 * Turns a folder of text tables into one float array and gives the process a single shared copy.
 * load() walks the list from tableFiles(), notes where each table starts and has readTable()
 * append its numbers, parsed from the bytes that tableText() returns. The list order must match
 * the table indices in the header, since the accessors find a table by position alone. A fault in
 * a file goes through fail(), whose exception ends the load, so no partly filled set is returned.
 */
#include "renderer/shaders/HosekWilkieData.h"

#include "base/common/Exception.h"
#include "base/io/FileInputStream.h"
#include "base/system/Resources.h"
#include "base/system/Unix.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace Tessra {

namespace {

constexpr char const* DIRECTORY_VARIABLE = "TESSRA_HOSEK_WILKIE_DIR";
constexpr char const* RESOURCE_FOLDER = "hosek-wilkie";
// The largest table file read. The published files hold at most 16 KB; anything far larger is no
// table and is not read into memory.
constexpr std::int64_t MAX_TABLE_FILE_BYTES = std::int64_t(1) << 20;

// One entry of the load list; count is the exact number of values the file must hold.
struct TableFile {
    std::string name;
    int count;
};

// The files of the tables in the order of HosekWilkieData's table indices.
Array<TableFile> tableFiles() {
    Array<TableFile> files;
    auto const add = [&files](std::string name, int const count) {
        files.resize(files.size() + 1);
        files[files.size() - 1] = TableFile{std::move(name) + ".txt", count};
    };
    for (int channel = 1; channel <= HosekWilkieData::CHANNELS; ++channel) {
        add("datasetXYZ" + std::to_string(channel), HosekWilkieData::CONFIGURATION_SIZE);
    }
    for (int channel = 1; channel <= HosekWilkieData::CHANNELS; ++channel) {
        add("datasetXYZRad" + std::to_string(channel), HosekWilkieData::RADIANCE_SIZE);
    }
    struct BandTables {
        char const* prefix;
        int count;
    };
    BandTables const bandTables[] = {
        {"dataset", HosekWilkieData::CONFIGURATION_SIZE},
        {"datasetRad", HosekWilkieData::RADIANCE_SIZE},
        {"solarDataset", HosekWilkieData::SOLAR_SIZE},
        {"limbDarkeningDataset", HosekWilkieData::LIMB_DARKENING_SIZE},
    };
    // The kind is the outer loop because an accessor adds the band to the index of the kind's
    // first table. Six tristimulus tables come first, so dataset320 has index 6, datasetRad320
    // index 17 and solarDataset320 index 28.
    for (BandTables const& tables : bandTables) {
        for (int band = 0; band < HosekWilkieData::BANDS; ++band) {
            add(tables.prefix + std::to_string(320 + 40 * band), tables.count);
        }
    }
    add("originalSolarRadianceTable", HosekWilkieData::BANDS);
    return files;
}

String utf8(std::string const& text) {
    return String::fromUtf8(text.c_str());
}

String installHint() {
    return String("Install the Hosek-Wilkie sky-model datasets in the folder that the environment variable ") +
           String(DIRECTORY_VARIABLE) + String(" names, or in \"") +
           Resources().getResourcePath(String(RESOURCE_FOLDER)).nativeStr() + String("\".");
}

[[noreturn]] void fail(FilePath const& directory, std::string const& file, String const& problem) {
    throw Exception(String("The sky-model data file \"") + utf8(file) + String("\" in \"") + directory.nativeStr() +
                    String("\" ") + problem + String(". ") + installHint());
}

// Stripping the carriage return lets files with CRLF line ends parse; a line of nothing but white
// space gives an empty view.
std::string_view trimmed(std::string_view line) {
    constexpr std::string_view SPACE = " \t\r\f\v";
    std::size_t const first = line.find_first_not_of(SPACE);
    if (first == std::string_view::npos) {
        return {};
    }
    return line.substr(first, line.find_last_not_of(SPACE) - first + 1);
}

// The bytes of one table file. Only a regular file of at most MAX_TABLE_FILE_BYTES is read: a
// device ("/dev/zero") would never end and a pipe would wait for a writer.
std::string tableText(FilePath const& directory, TableFile const& file) {
    FilePath const path = directory / utf8(file.name);
    struct stat status {};
    if (::stat(path.platformStr().cStr(), &status) != 0) {
        fail(directory, file.name, String("is missing or cannot be read"));
    }
    if (!S_ISREG(status.st_mode)) {
        fail(directory, file.name, String("is not a regular file"));
    }
    String const tooLarge = utf8("is larger than " + std::to_string(MAX_TABLE_FILE_BYTES) + " bytes");
    if (status.st_size > MAX_TABLE_FILE_BYTES) {
        fail(directory, file.name, tooLarge);
    }
    Io::FileInputStream stream;
    try {
        // The open refuses a file that has become another kind since.
        stream.open(path);
    } catch (Exception const& error) {
        fail(directory, file.name, String("cannot be read: ") + error.getMessage());
    }
    // One byte more than the size found tells a file that grew meanwhile.
    std::string text(std::size_t(status.st_size + 1), '\0');
    std::int64_t received = 0;
    // A read may deliver fewer bytes than asked for, so the loop goes on until one returns 0 or
    // the buffer is full. Starting count at -1 lets the first read happen.
    for (std::int64_t count = -1; count != 0 && received < std::int64_t(text.size());) {
        count = stream.read(text.data() + received, std::int64_t(text.size()) - received);
        received += count;
    }
    // For a size of 100 the buffer takes 101 bytes, and receiving the 101st proves growth. A file
    // that shrank passes here and is left to the count of numbers in readTable().
    if (received > status.st_size) {
        fail(directory, file.name, String("changed while it was read"));
    }
    text.resize(std::size_t(received));
    return text;
}

// Appends the numbers of one file to `values`: exactly `file.count` finite numbers, one per line;
// blank lines are ignored.
void readTable(FilePath const& directory, TableFile const& file, Array<float>& values) {
    std::string const text = tableText(directory, file);

    int const start = values.size();
    values.resize(start + file.count);
    int read = 0;
    int lineNumber = 0;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        // The last line may lack a newline; lineStart then ends up past the text and stops the
        // loop.
        if (lineEnd == std::string::npos) {
            lineEnd = text.size();
        }
        ++lineNumber;
        std::string_view const token = trimmed(std::string_view(text).substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        if (token.empty()) {
            continue;
        }
        float value = 0.f;
        auto const [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        // from_chars stops at the first character it cannot use, so the end check rejects "1.5x";
        // it accepts "inf" and "nan", which isfinite turns away.
        if (error != std::errc() || end != token.data() + token.size() || !std::isfinite(value)) {
            fail(directory, file.name, utf8("is malformed: line " + std::to_string(lineNumber) + " is not a number"));
        }
        // Checked before the store, so that an extra number is not written past the room made
        // above.
        if (read == file.count) {
            fail(directory, file.name, utf8("holds more than " + std::to_string(file.count) + " numbers"));
        }
        values[start + read] = value;
        ++read;
    }
    if (read != file.count) {
        fail(directory, file.name,
             utf8("is truncated: it holds " + std::to_string(read) + " of " + std::to_string(file.count) + " numbers"));
    }
}

} // namespace

HosekWilkieData HosekWilkieData::load(FilePath const& directory) {
    Array<TableFile> const files = tableFiles();
    HosekWilkieData data;
    for (int index = 0; index < TABLES; ++index) {
        // The offset must be taken before readTable() grows the array: the starts run 0, 1080,
        // 2160, 3240, 3360 and so on. Offsets, unlike pointers, stay valid when the array
        // reallocates.
        data.mOffsets[index] = data.mValues.size();
        readTable(directory, files[index], data.mValues);
    }
    return data;
}

HosekWilkieData const& HosekWilkieData::get() {
    static std::atomic<HosekWilkieData const*> published{nullptr};
    static std::mutex loading;
    static std::optional<HosekWilkieData> instance;

    // This acquire pairs with the release store below, so a thread that sees the pointer also sees
    // the filled tables, without taking the lock.
    if (HosekWilkieData const* const data = published.load(std::memory_order_acquire)) {
        return *data;
    }
    std::lock_guard<std::mutex> const guard(loading);
    // Tested again under the lock, because another thread may have loaded while this one waited.
    // If load() throws, instance stays empty and the lock is released, so the next call can try
    // again.
    if (!instance) {
        instance.emplace(load(directory()));
        published.store(&*instance, std::memory_order_release);
    }
    return *instance;
}

FilePath HosekWilkieData::directory() {
    Optional<String> const overridden = Unix::getEnvironmentVariable(String(DIRECTORY_VARIABLE));
    // An empty variable counts as unset.
    if (overridden.hasValue() && !overridden.value().isEmpty()) {
        return FilePath(overridden.value());
    }
    return Resources().getResourcePath(String(RESOURCE_FOLDER));
}

} // namespace Tessra
