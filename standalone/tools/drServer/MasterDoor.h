#pragma once

#include "standalone/tools/drServer/DrServer.h"
#include "standalone/tools/drServer/ServerIo.h"

#include <optional>
#include <string>
#include <vector>

namespace Tessra::DrServer {

// The masters' port: takes connections without blocking the server, reads their handshakes side by
// side, each within its own deadline and idle bound, and hands over the first complete one while
// the server is idle. While it serves a master, every other master is answered at once that the
// server is busy. A connection that is idle, too slow, too long or no handshake is closed. The
// places are few and a new connection always gets one: the link quiet for longest gives its place
// up, so no number of silent peers keeps a master out. Used by the server's one thread.
class MasterDoor {
public:
    // A master whose handshake (M1) came whole and valid.
    struct Arrival {
        Fd link;
        std::string hello;
    };

    MasterDoor(Config const& config, int listener);

    // The descriptors to wait on for the door's next step.
    std::vector<int> descriptors() const;
    // Takes what waits without blocking: new connections, handshake bytes, the ends of refused
    // links. With `busy` false the first complete handshake is returned (the others wait their
    // turn); with `busy` true every handshake is answered "busy".
    std::optional<Arrival> step(bool busy);

private:
    struct Waiting {
        Fd link;
        std::string bytes;
        Clock::time_point deadline;
        // When the link was taken or last brought a byte.
        Clock::time_point lastByte;
        // Answered "busy"; what the master still sends is read and dropped until it closes.
        bool refused = false;
    };

    void acceptAll(bool busy);
    // Closes one waiting link to free its place for a new one.
    void makeRoom();
    void refuse(Waiting& waiting);
    // Reads what has arrived; false when the link is to be dropped.
    bool readSome(Waiting& waiting);

    Config const& mConfig;
    int mListener;
    std::vector<Waiting> mWaiting;
};

} // namespace Tessra::DrServer
