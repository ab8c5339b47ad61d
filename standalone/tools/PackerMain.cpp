#include "base/common/Exception.h"
#include "base/io/FilePath.h"
#include "standalone/PackFileWriter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One file to pack: where its bytes are read and the entry's name, its path inside the folder.
struct PackedFile {
    fs::path source;
    std::string name;

    bool operator<(PackedFile const& other) const { return name < other.name; }
};

Tessra::Exception packingError(std::string const& text) {
    return Tessra::Exception(Tessra::String::fromUtf8(text.c_str()));
}

bool isInside(fs::path const& path, fs::path const& folder) {
    auto const [folderEnd, pathAt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folderEnd == folder.end();
}

// Collects the files below `folder` (the canonical form of the packed folder `root` or of a folder
// inside it), each named by its path inside the packed folder as the folder's entries spell it. A
// symbolic link is followed only when what it names is inside the packed folder: a link that leads
// out of it is refused. `visiting` holds the folders on the way down, so that a link to one of
// them does not loop.
void collect(fs::path const& folder, std::string const& prefix, fs::path const& root, std::set<fs::path>& visiting,
             std::vector<PackedFile>& files) {
    visiting.insert(folder);
    for (fs::directory_entry const& entry : fs::directory_iterator(folder)) {
        std::string const name = prefix + entry.path().filename().string();
        fs::path target = entry.path();
        if (entry.is_symlink()) {
            std::error_code error;
            target = fs::canonical(entry.path(), error);
            if (error) {
                throw packingError("The link '" + name + "' names nothing that can be read: " + error.message());
            }
            if (!isInside(target, root)) {
                throw packingError("The link '" + name + "' leads out of the packed folder to '" + target.string() +
                                   "'; only links to files and folders inside it are packed");
            }
        }
        if (fs::is_directory(target)) {
            if (visiting.count(target) != 0) {
                throw packingError("The link '" + name + "' leads to a folder that contains it");
            }
            collect(target, name + "/", root, visiting, files);
        } else if (fs::is_regular_file(target)) {
            files.push_back(PackedFile{target, name});
        }
    }
    visiting.erase(folder);
}

std::vector<std::uint8_t> contentOf(PackedFile const& file) {
    std::ifstream input(file.source, std::ios::binary);
    std::vector<std::uint8_t> const bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    if (!input.good() && !input.eof()) {
        throw packingError("Cannot read '" + file.name + "'");
    }
    return bytes;
}

} // namespace

// Packs every file below a folder into one pack file, each under its path inside the folder.
// Usage: TessraPacker <pack file> <folder> [-store]
int main(int const argc, char** const argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "-store")) {
        std::fprintf(stderr, "Usage: TessraPacker <pack file> <folder> [-store]\n");
        return 1;
    }
    bool const compress = argc == 3;
    try {
        fs::path const root = fs::canonical(argv[2]);
        std::set<fs::path> visiting;
        std::vector<PackedFile> files;
        collect(root, std::string(), root, visiting, files);
        std::sort(files.begin(), files.end());

        Tessra::PackFileWriter writer(Tessra::FilePath(Tessra::String::fromUtf8(argv[1])), std::random_device()());
        for (PackedFile const& file : files) {
            std::vector<std::uint8_t> const bytes = contentOf(file);
            writer.add(Tessra::String::fromUtf8(file.name.c_str()), bytes.data(), std::int64_t(bytes.size()), compress);
        }
        writer.finish();
        return 0;
    } catch (std::exception const& error) {
        std::fprintf(stderr, "ERROR: %s\n", error.what());
        return 1;
    }
}
