// A slave's frame-buffer dump, merged into the master's frame buffer as a master's link merges a
// dump it received: it merges, or it is refused and leaves the frame buffer as it was.
#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/Finding.h"
#include "tests/fuzz/harnesses/MasterFrameBuffer.h"

namespace Tessra::Fuzzing::FrameBufferExr {

bool read(Input const input) {
    static MasterFrameBuffer master;
    static std::vector<unsigned char> const fresh = master.content();
    Stack<unsigned char, HeapAllocator, int> bytes;
    bytes.setSize(int(input.size()));
    std::copy(input.begin(), input.end(), bytes.data());
    FrameBuffer::ExrMerge const merged = master.frameBuffer.mergeExr(bytes);
    if (merged) {
        master.restart();
        return true;
    }
    expect(master.content() == fresh,
           "a refused dump changed the frame buffer: " + std::string(String::toNative(merged.error()).cStr()));
    return false;
}

} // namespace Tessra::Fuzzing::FrameBufferExr
