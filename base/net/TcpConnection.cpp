/*
 * Keeps one process-wide function pointer through which new connections are made.
 */
#include "base/net/TcpConnection.h"

#include "base/common/Exception.h"

#include <atomic>

namespace Tessra {

namespace {

std::atomic<AutoPtr<TcpConnection> (*)()> gMaker{nullptr};

} // namespace

AutoPtr<TcpConnection> makeTcpConnection() {
    // Loaded once, so the null check and the call see the same pointer.
    AutoPtr<TcpConnection> (*const maker)() = gMaker.load();
    if (!maker) {
        throw Exception(String("No network connections: the library has not been started"));
    }
    return maker();
}

void installTcpConnectionMaker(AutoPtr<TcpConnection> (*const maker)()) {
    gMaker.store(maker);
}

} // namespace Tessra
