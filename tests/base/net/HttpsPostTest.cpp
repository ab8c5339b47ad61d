/*
 * Checks a form post over TLS against a local test server: what arrives there, what comes back as
 * body, status and error, and which addresses and certificates are refused. The fixture's tests
 * share one server, so they compare its request and connection counts with a value taken
 * beforehand and set any special reply just before posting. The last test stands outside the
 * fixture and starts two servers of its own, because it needs one whose certificate the given CA
 * did not sign.
 */
#include "base/net/HttpsPost.h"

#include "tests/support/HttpsTestServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace Tessra {
namespace {

using Testing::HttpsTestServer;

String caOf(HttpsTestServer const& server) {
    return String::fromUtf8(server.caFile().c_str());
}

// The path must bring its own leading slash: nothing is put between it and the host.
String urlOf(HttpsTestServer const& server, char const* const path) {
    return String("https://") + String(server.host().c_str()) + String(path);
}

// One server for the suite: making its certificates takes a moment.
class HttpsPostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<HttpsTestServer>("tessraHttpsPostTest"); }
    static void TearDownTestSuite() { server.reset(); }

    // A fatal failure here keeps the test body from running. The reply is put back to "ok" because
    // the server outlives each test and would otherwise still give what an earlier one set.
    void SetUp() override {
        ASSERT_TRUE(server->started()) << server->startError();
        server->setReply("ok");
    }

    static std::unique_ptr<HttpsTestServer> server;
};

std::unique_ptr<HttpsTestServer> HttpsPostTest::server;

TEST_F(HttpsPostTest, PostsTheFormWithItsHeadersAndReadsTheReply) {
    // The count runs on through the suite, so requests are addressed relative to it: before + 1 is
    // this post, before + 2 the one at the end.
    int const before = server->requestCount();
    HttpsReply const reply =
        httpsPost(urlOf(*server, "/customer-zone/automatic"),
                  FormFields{{String("a"), String("1")}, {String("b"), String("x y")}}, caOf(*server));
    EXPECT_EQ(std::string(reply.body.asciiStr()), "ok");
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.error.isEmpty()) << reply.error.asciiStr();

    ASSERT_EQ(server->requestCount(), before + 1);
    Testing::ReceivedRequest const request = server->request(before + 1);
    EXPECT_EQ(request.path, "/customer-zone/automatic");
    EXPECT_EQ(request.headers.at("User-Agent"), "TessraRenderer");
    EXPECT_EQ(request.headers.at("Content-Type"), "application/x-www-form-urlencoded");
    // The space in "x y" arrives as a plus sign, not as %20.
    EXPECT_EQ(request.body, "a=1&b=x+y");

    // The host-and-path form gives the body alone.
    EXPECT_EQ(
        std::string(
            httpsPostRequest(String(server->host().c_str()), String("/x"), FormFields{}, caOf(*server)).asciiStr()),
        "ok");
    EXPECT_EQ(server->request(before + 2).body, "");
}

TEST_F(HttpsPostTest, KeepsAtMost1023BytesAndStopsAtAZeroByte) {
    std::string longReply(2000, 'x');
    for (std::size_t k = 0; k < longReply.size(); ++k) {
        longReply[k] = char('a' + k % 26);
    }
    server->setReply(longReply);
    HttpsReply const cut = httpsPost(urlOf(*server, "/"), FormFields{}, caOf(*server));
    // The 2000-byte reply is cut to its first 1023 bytes, and the cut does not count as an error.
    EXPECT_EQ(std::string(cut.body.asciiStr()), longReply.substr(0, 1023));
    EXPECT_TRUE(cut.error.isEmpty()) << cut.error.asciiStr();

    // The explicit length of 5 keeps the zero byte and "cd" in the reply; a plain literal would
    // end at the zero.
    server->setReply(std::string("ab\0cd", 5));
    EXPECT_EQ(std::string(httpsPost(urlOf(*server, "/"), FormFields{}, caOf(*server)).body.asciiStr()), "ab");

    // Bytes beyond ASCII become one code unit each.
    server->setReply("\xe9t\xe9");
    String const latin = httpsPost(urlOf(*server, "/"), FormFields{}, caOf(*server)).body;
    ASSERT_EQ(latin.length(), 3);
    // The byte must be widened as unsigned: sign extension would give -23 instead of 233.
    EXPECT_EQ(latin[0], 0xE9);
}

TEST_F(HttpsPostTest, ReportsTheStatusOfARefusal) {
    server->setReply("", 503);
    HttpsReply const reply = httpsPost(urlOf(*server, "/"), FormFields{}, caOf(*server));
    EXPECT_EQ(reply.status, 503);
    EXPECT_TRUE(reply.body.isEmpty());
}

TEST_F(HttpsPostTest, RefusesOtherAddressesWithoutConnecting) {
    // Connections are counted rather than requests, so that even one dropped before its request
    // would show.
    int const connections = server->connectionCount();
    std::string const host = server->host();
    for (std::string const& url : {"http://" + host + "/", "ftp://" + host + "/", "https://" + host + "/a b",
                                   "https://" + host + "/a\nb", std::string("//") + host + "/"}) {
        HttpsReply const reply = httpsPost(String(url.c_str()), FormFields{}, caOf(*server));
        EXPECT_TRUE(reply.body.isEmpty()) << url;
        EXPECT_EQ(reply.status, 0) << url;
        EXPECT_FALSE(reply.error.isEmpty()) << url;
    }
    EXPECT_EQ(server->connectionCount(), connections);
}

TEST(HttpsPostUntrustedTest, AServerTheCaDidNotSignGetsNoRequest) {
    HttpsTestServer const trusted("tessraHttpsPostTrusted");
    HttpsTestServer const rogue("tessraHttpsPostRogue", HttpsTestServer::Trust::UNTRUSTED);
    ASSERT_TRUE(trusted.started()) << trusted.startError();
    ASSERT_TRUE(rogue.started()) << rogue.startError();

    // Checked against the test CA, which did not sign the rogue server's certificate.
    HttpsReply const reply = httpsPost(urlOf(rogue, "/"), FormFields{{String("a"), String("1")}}, caOf(trusted));
    EXPECT_TRUE(reply.body.isEmpty());
    EXPECT_FALSE(reply.error.isEmpty());
    // The client has to connect to see the certificate, but the form must not go out after that: a
    // connection, yet no request.
    EXPECT_GE(rogue.connectionCount(), 1);
    EXPECT_EQ(rogue.requestCount(), 0);

    // Without a CA file the system's trusted certificates apply, which know neither test CA.
    EXPECT_TRUE(httpsPost(urlOf(trusted, "/"), FormFields{}).body.isEmpty());
    EXPECT_EQ(trusted.requestCount(), 0);
}

} // namespace
} // namespace Tessra
