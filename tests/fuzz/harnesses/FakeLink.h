#pragma once

#include "base/net/TcpConnection.h"
#include "tests/fuzz/Harnesses.h"

namespace Tessra::Fuzzing {

// The process's connections for one input, for a side of distributed rendering that reads its peer:
// while it lives, every connection the process makes reaches a peer whose bytes are the input. A
// connection connects at once, takes every write, and reads the input as it would read the socket,
// frame by frame as FramedLink says (a string up to its zero byte, at most MAX_STRING_BYTES; a blob's
// 8-byte count, checked against its limit before anything is allocated, then its bytes); a read
// that runs past the input's end finds the peer gone, and the link closed. All connections read the
// one input in turn. One at a time in a process.
class FakeLinks {
public:
    explicit FakeLinks(Input input);
    // Removes the maker of connections: the process makes none after.
    ~FakeLinks();
    FakeLinks(FakeLinks const&) = delete;
    FakeLinks& operator=(FakeLinks const&) = delete;
};

} // namespace Tessra::Fuzzing
