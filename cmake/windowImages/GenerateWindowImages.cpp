// Writes the images of the system's windows as a C++ source file: every image a complete PNG, BMP
// or ICO file in words, with its length in bytes, under the names of base/ui/WindowImages.h.
//
// Usage: GenerateWindowImages <output.cpp>

#include "ImageFiles.h"
#include "Pictures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace WindowImages;

constexpr int ANIMATION_FRAMES = 24;

// Writes `bytes` as the array `name` of unsigned words, in the build machine's byte order, so that
// the array's memory holds exactly the file; the last word is padded with zeros.
void writeWords(std::FILE* const file, std::string const& name, Bytes const& bytes, bool const external) {
    std::size_t const words = (bytes.size() + 3) / 4;
    std::fprintf(file, "%sunsigned int const %s[] = {\n", external ? "" : "static ", name.c_str());
    for (std::size_t i = 0; i < words; ++i) {
        unsigned char chunk[4] = {};
        std::size_t const count = std::min<std::size_t>(4, bytes.size() - 4 * i);
        std::memcpy(chunk, &bytes[4 * i], count);
        unsigned int word = 0;
        std::memcpy(&word, chunk, 4);
        std::fprintf(file, "%s0x%08Xu,%s", i % 8 == 0 ? "    " : " ", word, i % 8 == 7 || i + 1 == words ? "\n" : "");
    }
    std::fprintf(file, "};\n");
}

bool writeImage(std::FILE* const file, char const* const name, Bytes const& bytes) {
    if (bytes.empty()) {
        std::fprintf(stderr, "GenerateWindowImages: cannot encode %s\n", name);
        return false;
    }
    writeWords(file, name, bytes, true);
    std::fprintf(file, "int const %s_SIZE = %zu;\n\n", name, bytes.size());
    return true;
}

bool writeAll(std::FILE* const file) {
    struct Entry {
        char const* name;
        Bytes bytes;
    };
    Entry const entries[] = {
        {"IMAGE_COMBOBOX", encodePng(comboArrow())},
        {"IMAGE_SPINNER_UPPER", encodeBmp(spinnerArrow(true, ArrowLook::Normal))},
        {"IMAGE_SPINNER_LOWER", encodeBmp(spinnerArrow(false, ArrowLook::Normal))},
        {"IMAGE_SPINNER_UPPER_HOVER", encodeBmp(spinnerArrow(true, ArrowLook::Hover))},
        {"IMAGE_SPINNER_LOWER_HOVER", encodeBmp(spinnerArrow(false, ArrowLook::Hover))},
        {"IMAGE_SPINNER_UPPER_CLICK", encodeBmp(spinnerArrow(true, ArrowLook::Pressed))},
        {"IMAGE_SPINNER_LOWER_CLICK", encodeBmp(spinnerArrow(false, ArrowLook::Pressed))},
        {"EICON_ERROR", encodePng(errorIcon())},
        {"EICON_WARNING", encodePng(warningIcon())},
        {"EICON_CLIPBOARD", encodePng(clipboardIcon())},
        {"EICON_DISMISS", encodePng(dismissIcon())},
        {"TESSRA_LOGO_ICON", encodePng(logo())},
        {"IMAGE_CLIPBOARD", encodePng(toolbarClipboard())},
        {"IMAGE_SAVE", encodePng(toolbarSave())},
        {"IMAGE_DUPLICATE", encodePng(toolbarDuplicate())},
        {"IMAGE_REFRESH", encodePng(toolbarRefresh())},
        {"IMAGE_ERASE", encodePng(toolbarErase())},
        {"IMAGE_STATS", encodePng(toolbarStats())},
        {"IMAGE_REGION", encodePng(toolbarRegion(true))},
        {"IMAGE_REGION_DISABLED", encodePng(toolbarRegion(false))},
        {"IMAGE_START", encodePng(toolbarStart(true))},
        {"IMAGE_START_IDLE", encodePng(toolbarStart(false))},
        {"IMAGE_STOP", encodePng(toolbarStop(true))},
        {"IMAGE_STOP_IDLE", encodePng(toolbarStop(false))},
        {"IMAGE_HISTORY_DELETE", encodePng(historyDelete())},
        {"IMAGE_HISTORY_SAVE", encodePng(historySave())},
        {"IMAGE_HISTORY_RESUME", encodePng(historyResume())},
    };
    for (Entry const& entry : entries) {
        if (!writeImage(file, entry.name, entry.bytes)) {
            return false;
        }
    }

    std::string pointers;
    std::string sizes;
    for (int frame = 0; frame < ANIMATION_FRAMES; ++frame) {
        std::string const name = "ANIMATION_FRAME_" + std::to_string(frame);
        Bytes const bytes = encodeIco(animationFrame(frame, ANIMATION_FRAMES));
        writeWords(file, name, bytes, false);
        pointers += "    " + name + ",\n";
        sizes += "    " + std::to_string(bytes.size()) + ",\n";
    }
    std::fprintf(file, "\nunsigned int const* const ALL_ICONS[ALL_ICONS_COUNT] = {\n%s};\n", pointers.c_str());
    std::fprintf(file, "int const ALL_ICONS_SIZES[ALL_ICONS_COUNT] = {\n%s};\n", sizes.c_str());
    return true;
}

} // namespace

int main(int const argc, char** const argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: GenerateWindowImages <output.cpp>\n");
        return 2;
    }
    std::FILE* const file = std::fopen(argv[1], "w");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(file, "// Generated at build time by GenerateWindowImages; do not edit.\n\n");
    std::fprintf(file, "#include \"base/ui/WindowImages.h\"\n\n");
    std::fprintf(file, "namespace Tessra {\n\n");
    bool const complete = writeAll(file);
    std::fprintf(file, "\n} // namespace Tessra\n");
    bool const written = complete && std::ferror(file) == 0;
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "GenerateWindowImages: cannot write %s\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
