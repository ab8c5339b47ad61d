#pragma once

#include "base/string/String.h"

#include <cstdint>
#include <span>

// The fuzz harnesses: one per reader of outside input, each in harnesses/<Target>Fuzzer.cpp. A
// harness drives its reader through the reader's public entry, as the program does, on one input of
// bytes, and returns whether the reader took the input. A refusal is the reader's Tessra::Exception,
// which passes through; a fault the harness sees in what the reader took is a Finding (harnesses/Finding.h).
// Every harness needs the libraries started as the program starts them: the fuzzers start them
// before their first input (FuzzerMain.cpp), the tests that feed the harnesses through their
// environments. One input at a time.
//
// The corpus of each target lies in tests/fuzz/<Target>/; scripts/fuzz.sh builds and runs the
// fuzzers, and the target's *FuzzTest replays its corpus in the ordinary suite.
namespace Tessra::Fuzzing {

using Input = std::span<std::uint8_t const>;

// XML text read as a scene's file is read (its encoding found by xmlFileEncoding), then walked by
// every accessor, validated, copied, printed and read again.
namespace Xml {
bool read(Input input);
// The walk of a text already decoded.
void readDocument(String const& text);
} // namespace Xml

// A scene file with the files it names, laid out by harnesses/VirtualFolder.h ("scene.scn" first), parsed
// into a scene as a render run parses it.
namespace Scene {
bool read(Input input);
}

// A material library with the files it names, laid out by harnesses/VirtualFolder.h ("lib/mats.mtl" first),
// read as a scene reads its libraries.
namespace MtlLibrary {
bool read(Input input);
}

// A settings file (".conf") read into the standalone program's settings, errors logged.
namespace Settings {
bool read(Input input);
}

// Mesh files through the reader the file name chooses, every snapshot read: TGeo; the legacy
// binary formats (the first byte picks TBIN, TMESH or TZMESH, the rest is the file); OBJ.
namespace TGeo {
bool read(Input input);
}
namespace LegacyMesh {
bool read(Input input);
}
namespace Obj {
bool read(Input input);
}

// Image files decoded as a texture is, every pixel read: Radiance HDR, TIFF, and the other formats
// (the first byte picks BMP, PNG, JPEG, EXR, GIF or TGA, the rest is the file).
namespace Hdr {
bool read(Input input);
}
namespace Tiff {
bool read(Input input);
}
namespace Image {
bool read(Input input);
}

// A slave's frame-buffer dump merged into the master's frame buffer (FrameBufferExr.h): true when
// it merged; a refused dump must leave the frame buffer as it was.
namespace FrameBufferExr {
bool read(Input input);
}

// An IES light profile, its distribution evaluated.
namespace Ies {
bool read(Input input);
}

// A pack file (the packed scene a slave receives, the bundled scene), every entry read whole.
namespace PackFile {
bool read(Input input);
}

// Distributed rendering, each side reading its peer's byte stream as it comes down the link
// (harnesses/FakeLink.h): the master reading a slave server (handshake answer, messages, announced dumps and
// their blobs, merged into its frame buffer); a slave core reading its server (handshake answer,
// status messages); a slave server reading a master (the handshake at its door, then the commands);
// and a discovery datagram as a master reads a reply and a server reads a request.
namespace DrMaster {
bool read(Input input);
}
namespace DrSlaveCore {
bool read(Input input);
}
namespace DrServer {
bool read(Input input);
}
namespace Discovery {
bool read(Input input);
}

// The installation's services.conf, read as a private file of the resources folder.
namespace ServicesConfig {
bool read(Input input);
}

// The render report that the benchmark reads back its figures from.
namespace BenchmarkStats {
bool read(Input input);
}

} // namespace Tessra::Fuzzing
