#include "base/common/Exception.h"
#include "base/io/FilePath.h"
#include "standalone/PackFileWriter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Packs every file below a folder into one pack file, each under its path relative to the folder.
// Usage: TessraPacker <pack file> <folder> [-store]
int main(int const argc, char** const argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "-store")) {
        std::fprintf(stderr, "Usage: TessraPacker <pack file> <folder> [-store]\n");
        return 1;
    }
    bool const compress = argc == 3;
    try {
        std::filesystem::path const root(argv[2]);
        std::vector<std::filesystem::path> files;
        for (auto const& item : std::filesystem::recursive_directory_iterator(root)) {
            if (item.is_regular_file()) {
                files.push_back(item.path());
            }
        }
        std::sort(files.begin(), files.end());

        Tessra::PackFileWriter writer(Tessra::FilePath(Tessra::String::fromUtf8(argv[1])), std::random_device()());
        for (std::filesystem::path const& file : files) {
            std::ifstream input(file, std::ios::binary);
            std::vector<std::uint8_t> const bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
            if (!input.good() && !input.eof()) {
                throw Tessra::Exception("Cannot read " + Tessra::String::fromUtf8(file.c_str()));
            }
            std::string const name = std::filesystem::relative(file, root).generic_string();
            writer.add(Tessra::String::fromUtf8(name.c_str()), bytes.data(), std::int64_t(bytes.size()), compress);
        }
        writer.finish();
        return 0;
    } catch (std::exception const& error) {
        std::fprintf(stderr, "ERROR: %s\n", error.what());
        return 1;
    }
}
