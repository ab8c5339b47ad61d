#pragma once

#include "base/common/Array.h"
#include "base/common/Function.h"
#include "base/common/Object.h"
#include "base/common/SharedPtr.h"
#include "base/common/Stack.h"
#include "base/string/String.h"

namespace Tessra {

class IFrameBuffer;
class IStats;

namespace Abstract {
class Logger;
}

// Distributed rendering as a host drives it through its core: as a master, which finds render
// slaves on the local network and merges their results into its frame buffer, and as a slave,
// whose core links to the slave server on its own machine.
class IDistributedRender : public Polymorphic {
public:
    // What getConnectionStatus answers.
    enum ConnectionStatus : int {
        // The local link is usable and the frame goes on.
        LINKED = 111,
        // No usable local link.
        NO_LINK = 222,
        // The master's frame has ended.
        FRAME_ENDED = 333,
    };

    // The texts that describe a frame.
    struct SceneExtraData {
        String hostVersion;
        String cameraName;
        String frameName;
    };

    // One slave found by a search.
    struct SlaveInfo {
        // The name that the address resolves to.
        String hostName;
        // The dotted IPv4 address.
        String address;
    };

    using MessageCallback = Function<void(String const& address, String const& text)>;

    // What the host hands over for one distributed frame.
    struct BroadcastSettings {
        // Dotted addresses or host names of the slaves to connect to.
        Array<String> addresses;
        // The master's frame buffer that receives the merged results; not owned.
        IFrameBuffer* frameBuffer = nullptr;
        // Receives the message about a result that fails to merge; not owned, may be null.
        Abstract::Logger* logger = nullptr;
        // The scene file that every slave receives.
        String sceneFile;
        // Start searching for further slaves after connecting.
        bool startDiscovery = false;
        // The frame's texts for the handshake; hostVersion is also the search request text.
        SceneExtraData extraData;
        // Folder that keeps a copy of every received result; empty for none.
        String saveFolder;
        // Told each slave's address and the text of each message it sends, as one printable line
        // (Dr::printableSlaveText) and at most Dr::MAX_SLAVE_MESSAGES_PER_FRAME per slave and
        // frame; may be empty.
        SharedPtr<MessageCallback> messageCallback;
    };

    // Master: searches the local network for slaves that answer the request text.
    virtual void searchLan(Stack<SlaveInfo>& found, String const& request) = 0;
    // Master: connects to the slaves of the settings for the coming frame.
    virtual void connectToSlaves(BroadcastSettings const& settings) = 0;
    // Slave: drops one band of the frame buffer (every band with `all`) as a result file.
    virtual void sendResults(IFrameBuffer* frameBuffer, IStats* stats, bool all) = 0;
    // Slave: one of ConnectionStatus.
    virtual int getConnectionStatus() = 0;
    // Slave: closes the local link.
    virtual void terminateLoopback() = 0;
    // Slave: opens the local link; true when it is up.
    virtual bool tryOpenSlaveSocket() = 0;
    // Slave: sends a text for the master; true when it was written whole.
    virtual bool sendMessage(String const& text) = 0;
    // Master: the slaves connected during the current frame, also those whose link has ended.
    virtual int numConnections() const = 0;
    // Master: the connection at `index` (0 for the first made): whether its link runs, the wall
    // time since its last merged result in CLOCKS_PER_SEC units (-1 before the first) and its
    // address.
    // An index outside the list gives (false, -1, "").
    virtual void connectionInfo(int index, bool& active, long long& ticksSinceUpdate, String& address) const = 0;
};

} // namespace Tessra
