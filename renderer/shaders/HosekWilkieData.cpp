#include "renderer/shaders/HosekWilkieData.h"

#include "base/common/Exception.h"
#include "base/system/Resources.h"
#include "base/system/Unix.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace Tessra {

namespace {

constexpr char const* DIRECTORY_VARIABLE = "TESSRA_HOSEK_WILKIE_DIR";
constexpr char const* RESOURCE_FOLDER = "hosek-wilkie";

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

std::string_view trimmed(std::string_view line) {
    constexpr std::string_view SPACE = " \t\r\f\v";
    std::size_t const first = line.find_first_not_of(SPACE);
    if (first == std::string_view::npos) {
        return {};
    }
    return line.substr(first, line.find_last_not_of(SPACE) - first + 1);
}

// Appends the numbers of one file to `values`: exactly `file.count` finite numbers, one per line;
// blank lines are ignored.
void readTable(FilePath const& directory, TableFile const& file, Array<float>& values) {
    FilePath const path = directory / utf8(file.name);
    std::ifstream stream(path.platformStr().cStr(), std::ios::binary);
    if (!stream) {
        fail(directory, file.name, String("is missing or cannot be read"));
    }
    std::string const text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) {
        fail(directory, file.name, String("cannot be read"));
    }

    int const start = values.size();
    values.resize(start + file.count);
    int read = 0;
    int lineNumber = 0;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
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
        if (error != std::errc() || end != token.data() + token.size() || !std::isfinite(value)) {
            fail(directory, file.name, utf8("is malformed: line " + std::to_string(lineNumber) + " is not a number"));
        }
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
        data.mOffsets[index] = data.mValues.size();
        readTable(directory, files[index], data.mValues);
    }
    return data;
}

HosekWilkieData const& HosekWilkieData::get() {
    static std::atomic<HosekWilkieData const*> published{nullptr};
    static std::mutex loading;
    static std::optional<HosekWilkieData> instance;

    if (HosekWilkieData const* const data = published.load(std::memory_order_acquire)) {
        return *data;
    }
    std::lock_guard<std::mutex> const guard(loading);
    if (!instance) {
        instance.emplace(load(directory()));
        published.store(&*instance, std::memory_order_release);
    }
    return *instance;
}

FilePath HosekWilkieData::directory() {
    Optional<String> const overridden = Unix::getEnvironmentVariable(String(DIRECTORY_VARIABLE));
    if (overridden.hasValue() && !overridden.value().isEmpty()) {
        return FilePath(overridden.value());
    }
    return Resources().getResourcePath(String(RESOURCE_FOLDER));
}

} // namespace Tessra
