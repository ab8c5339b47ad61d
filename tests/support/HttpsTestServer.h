#pragma once

#include "tests/support/TemporaryFolder.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Tessra::Testing {

// One request that reached the test server.
struct ReceivedRequest {
    std::string path;
    // Header names as the client wrote them.
    std::map<std::string, std::string> headers;
    std::string body;
};

// A local HTTPS server (tests/support/https_test_server.py) on 127.0.0.1 and a port of its own,
// with a certificate that openssl makes when it starts: signed by the test CA of caFile(), or, for
// UNTRUSTED, by another CA. It answers every POST with the reply set last ("ok", 200 at first) and
// records what arrived. Stopped with the object.
class HttpsTestServer {
public:
    enum class Trust { TRUSTED, UNTRUSTED };

    explicit HttpsTestServer(char const* name, Trust trust = Trust::TRUSTED);
    ~HttpsTestServer();
    HttpsTestServer(HttpsTestServer const&) = delete;
    HttpsTestServer& operator=(HttpsTestServer const&) = delete;

    // False when the server did not come up; the reason is in startError().
    bool started() const { return mPort > 0; }
    std::string const& startError() const { return mStartError; }
    // "127.0.0.1:port".
    std::string host() const;
    // The certificate file of the test CA.
    std::string caFile() const;

    void setReply(std::string const& bytes, int status = 200);

    // The connections accepted and the requests recorded so far.
    int connectionCount() const;
    int requestCount() const;
    // The n-th request, from 1.
    ReceivedRequest request(int n) const;

private:
    TemporaryFolder mFolder;
    int mPid = -1;
    int mPort = 0;
    std::string mStartError;
};

// The (name, value) pairs of a form body, percent-decoded ("+" a blank), in order.
std::vector<std::pair<std::string, std::string>> decodeForm(std::string const& body);

} // namespace Tessra::Testing
