#pragma once

#include "base/io/Stream.h"

namespace Tessra::Io {

// Passes every call to a source it references but does not own, so that the source can be handed
// to an owner that deletes what it is given. It must not outlive the source.
class ForwardingBinaryInputStream : public BinaryInputStream {
public:
    explicit ForwardingBinaryInputStream(BinaryInputStream& inner) : mInner(inner) {}

    void putBack(void const* data, std::int64_t count) override { mInner.putBack(data, count); }

protected:
    std::int64_t readImpl(void* target, std::int64_t count) override { return mInner.read(target, count); }
    bool eofImpl() const override { return mInner.eof(); }

private:
    BinaryInputStream& mInner;
};

// The output twin: passes every call to a sink it references but does not own.
class ForwardingBinaryOutputStream : public BinaryOutputStream {
public:
    explicit ForwardingBinaryOutputStream(BinaryOutputStream& inner) : mInner(inner) {}

    void flush() override { mInner.flush(); }

protected:
    void writeImpl(void const* data, std::int64_t count) override { mInner.write(data, count); }

private:
    BinaryOutputStream& mInner;
};

} // namespace Tessra::Io
