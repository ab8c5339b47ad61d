// TessraExrPixels FILE.exr: the image's pixels on standard output, channel by channel in name
// order, each a line "name WxH" and its 32-bit floats row by row, so that a checksum of the output
// covers the channels' names and values only, not the file's encoding (scripts/render-checksums.sh).
// Exits 1, naming the cause on standard error, when the file cannot be read whole (OpenEXR
// throws) or a write to standard output fails; whatever it wrote then is no image's pixels.

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// The exit status of a failure, named on standard error with the file.
int failure(char const* const file, char const* const cause) {
    std::fprintf(stderr, "TessraExrPixels: %s: %s\n", file, cause);
    return 1;
}

} // namespace

int main(int const argc, char** const argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: TessraExrPixels FILE.exr\n");
        return 2;
    }
    try {
        Imf::InputFile file(argv[1]);
        Imath::Box2i const window = file.header().dataWindow();
        long const width = window.max.x - window.min.x + 1;
        long const height = window.max.y - window.min.y + 1;
        std::vector<std::string> names;
        for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it) {
            names.push_back(it.name());
        }
        // Step 1: every channel read as floats over the data window.
        std::vector<std::vector<float>> planes(names.size(), std::vector<float>(std::size_t(width * height)));
        Imf::FrameBuffer slices;
        for (std::size_t c = 0; c < names.size(); ++c) {
            char* const origin = reinterpret_cast<char*>(planes[c].data() - window.min.x - window.min.y * width);
            slices.insert(names[c], Imf::Slice(Imf::FLOAT, origin, sizeof(float), sizeof(float) * width));
        }
        file.setFrameBuffer(slices);
        file.readPixels(window.min.y, window.max.y);
        // Step 2: written in name order (the channel list's); every write and the final flush
        // checked, so that a full disk or a closed pipe is an error, not a short output.
        for (std::size_t c = 0; c < names.size(); ++c) {
            if (std::printf("%s %ldx%ld\n", names[c].c_str(), width, height) < 0 ||
                std::fwrite(planes[c].data(), sizeof(float), planes[c].size(), stdout) != planes[c].size()) {
                return failure(argv[1], "writing the pixels failed");
            }
        }
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            return failure(argv[1], "writing the pixels failed");
        }
        return 0;
    } catch (std::exception const& error) {
        return failure(argv[1], error.what());
    }
}
