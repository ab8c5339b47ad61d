// The test suite's driver of the frame-buffer EXR dump and merge from the command line:
//
//   fb_exr_driver render <scene> [-c conf]... --dump <file> [x0 y0 x1 y1] [--dump ...]...
//     renders the scene silently as the standalone program does, then writes each dump (the whole
//     image when no bucket is given) with the statistics' record.
//   fb_exr_driver merge <scene> [-c conf]... --into <file> <dump>...
//     prepares the frame buffer from the scene's settings and elements without rendering, merges
//     the dumps in order, printing "merged <dump>: <record> channelsMissing <0|1>" or
//     "refused <dump>" for each, and dumps the result. Exits with 1 when a dump was refused.

#include "base/io/FilePath.h"
#include "base/string/ToStr.h"
#include "renderer/api/ICore.h"
#include "renderer/api/IStats.h"
#include "renderer/frameBuffer/IFrameBuffer.h"
#include "standalone/RenderRun.h"
#include "standalone/StandaloneApp.h"
#include "standalone/frameBuffers/StandaloneEnvironment.h"
#include "standalone/ui/ApplicationFactory.h"

#include <clocale>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

[[maybe_unused]] bool const gApplicationFactoryRegistered = Tessra::registerApplicationFactory();

using namespace Tessra;

struct Dump {
    std::string file;
    Bucket bucket;
};

struct Command {
    std::string mode;
    std::string scene;
    // The "-c" pairs as the render run reads them.
    std::vector<std::string> confArguments;
    std::vector<Dump> dumps;
    std::string into;
    std::vector<std::string> merged;
};

bool isInteger(std::string const& text) {
    std::size_t start = text.size() > 1 && text[0] == '-' ? 1 : 0;
    return start < text.size() && text.find_first_not_of("0123456789", start) == std::string::npos;
}

Command readCommand(std::vector<std::string> const& args) {
    if (args.size() < 2 || (args[0] != "render" && args[0] != "merge")) {
        throw std::runtime_error("usage: fb_exr_driver render <scene> [-c conf]... --dump <file> [x0 y0 x1 y1]... | "
                                 "merge <scene> [-c conf]... --into <file> <dump>...");
    }
    Command command{args[0], args[1], {}, {}, {}, {}};
    for (std::size_t i = 2; i < args.size(); ++i) {
        std::string const& arg = args[i];
        bool const hasValue = i + 1 < args.size();
        if ((arg == "-c" || arg == "-C") && hasValue) {
            command.confArguments.push_back(arg);
            command.confArguments.push_back(args[++i]);
        } else if (arg == "--dump" && hasValue && command.mode == "render") {
            Dump dump{args[++i], Bucket()};
            if (i + 4 < args.size() && isInteger(args[i + 1]) && isInteger(args[i + 2]) && isInteger(args[i + 3]) &&
                isInteger(args[i + 4])) {
                dump.bucket = Bucket(Pixel(std::stoi(args[i + 1]), std::stoi(args[i + 2])),
                                     Pixel(std::stoi(args[i + 3]), std::stoi(args[i + 4])));
                i += 4;
            }
            command.dumps.push_back(dump);
        } else if (arg == "--into" && hasValue && command.mode == "merge") {
            command.into = args[++i];
            command.merged.assign(args.begin() + std::ptrdiff_t(i) + 1, args.end());
            break;
        } else {
            throw std::runtime_error("unexpected argument " + arg);
        }
    }
    if (command.mode == "render" ? command.dumps.empty() : command.into.empty()) {
        throw std::runtime_error(command.mode == "render" ? "no --dump given" : "no --into given");
    }
    return command;
}

FilePath path(std::string const& text) {
    return FilePath(String::fromNative(text.c_str()));
}

// Writes the dumps; false when one failed.
bool writeDumps(Command const& command, ICore& core, IFrameBuffer& frameBuffer) {
    bool written = true;
    for (Dump const& dump : command.dumps) {
        if (!frameBuffer.dumpExr(path(dump.file), core.getStats()->exportExrStats(), dump.bucket)) {
            std::cerr << "ERROR: cannot dump " << dump.file << std::endl;
            written = false;
        }
    }
    return written;
}

// Merges the dumps and writes the result; false when a dump was refused or the result not written.
bool mergeDumps(Command const& command, ICore& core, IFrameBuffer& frameBuffer) {
    bool allMerged = true;
    for (std::string const& file : command.merged) {
        Optional<IFrameBuffer::ExrStats> const stats = frameBuffer.accumulateFromExr(path(file));
        if (!stats.hasValue()) {
            std::cout << "refused " << file << std::endl;
            allMerged = false;
            continue;
        }
        core.getStats()->accumulateExrStats(stats.value());
        std::cout << "merged " << file << ": " << String::toNative(stats.value().toString()).cStr()
                  << " channelsMissing " << (stats.value().channelsMissing ? 1 : 0) << std::endl;
    }
    if (!frameBuffer.dumpExr(path(command.into), core.getStats()->exportExrStats(), Bucket())) {
        std::cerr << "ERROR: cannot dump " << command.into << std::endl;
        return false;
    }
    return allMerged;
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    try {
        Command const command = readCommand(std::vector<std::string>(argv + 1, argv + argc));
        ApplicationScope const application;
        StandaloneParams params;
        params.silent = true;
        params.scene = path(command.scene);
        params.environment = StandaloneEnvironment::getInstance();
        params.arguments = Array<String>(int(command.confArguments.size()));
        for (std::size_t i = 0; i < command.confArguments.size(); ++i) {
            params.arguments[int(i)] = String::fromNative(command.confArguments[i].c_str());
        }
        params.renderFrames = command.mode == "render";
        bool succeeded = false;
        params.afterRender = [&](ICore& core, IFrameBuffer& frameBuffer) {
            succeeded = params.renderFrames ? writeDumps(command, core, frameBuffer)
                                            : mergeDumps(command, core, frameBuffer);
        };
        runRender(params);
        return succeeded ? 0 : 1;
    } catch (std::exception const& error) {
        std::cerr << "ERROR: " << error.what() << std::endl;
        return 1;
    }
}
