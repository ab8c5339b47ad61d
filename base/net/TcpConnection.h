#pragma once

#include "base/common/AutoPtr.h"
#include "base/net/FramedLink.h"
#include "base/string/String.h"

namespace Tessra {

// A client TCP connection to one IPv4 host, speaking the framing of FramedLink. The connections
// are the user-interface toolkit's sockets in their blocking form, the form for threads other
// than the UI thread: every read and write is bounded by its time-out, but connect() waits in the
// system. The connection owns its socket and closes it when it goes.
// One thread at a time, except descriptor(), which another thread may read to shut the socket
// down (a connect or read in progress then ends).
class TcpConnection : public FramedLink {
public:
    TcpConnection() = default;
    TcpConnection(TcpConnection const&) = delete;
    TcpConnection& operator=(TcpConnection const&) = delete;

    // Looks the host up (a dotted IPv4 address or a host name) and keeps its address and the port
    // as the target of connect(); false when the host has no IPv4 address.
    virtual bool setTarget(String const& host, int port) = 0;
    // Connects to the target with the time-out as the socket's time-out; true when connected. A
    // host that drops the request keeps the system waiting past the time-out (about two minutes
    // of retries): a caller that must bound it shuts descriptor() down from another thread.
    virtual bool connect(int timeoutSeconds) = 0;
    // The system's descriptor of the socket, -1 while there is none (before the connect has made
    // it). It stays owned by the connection.
    virtual int descriptor() const = 0;
    // Connected and not closed on this side; a link found closed or failed by a read or write
    // closes the connection.
    virtual bool usable() const = 0;
    // Whether the peer has closed its end or the link has failed, asked of the system without
    // waiting and without taking a byte: a blocking socket learns of it only on a read.
    virtual bool peerGone() const = 0;
    // Closes the socket; every later operation fails.
    virtual void close() = 0;
};

// Makes an unconnected TcpConnection. Throws Exception when no maker is installed: the library
// has not been started.
AutoPtr<TcpConnection> makeTcpConnection();

// Makes `maker` the maker of the process's connections; null removes it. Called by the library's
// start-up and shutdown, on the main thread, while no connection is made.
void installTcpConnectionMaker(AutoPtr<TcpConnection> (*maker)());

} // namespace Tessra
