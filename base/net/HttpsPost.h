#pragma once

#include "base/net/UrlEncoding.h"
#include "base/string/String.h"

namespace Tessra {

// What came back from an HTTPS POST.
struct HttpsReply {
    // The start of the reply body: at most MAX_BODY_BYTES bytes, cut at the first zero byte, one
    // code unit per byte. Empty when nothing came back.
    String body;
    // The HTTP status of the reply; 0 when no reply arrived.
    long status = 0;
    // Why the request failed, in the transfer library's words; empty when it did not fail.
    String error;

    static constexpr int MAX_BODY_BYTES = 1023;
};

// Posts the form to `url` and waits for the reply (on the calling thread; reentrant). The address
// must be https ("https://host[:port]/path"); any other scheme, or a blank or control character
// in it, is refused before any connection. The peer's certificate and host name are checked
// against the system's trusted certificates, or against `caFile` when it is not empty. Redirects
// are not followed; connecting may take 15 s and the whole request 60 s. The request carries the
// headers "User-Agent: TessraRenderer" and "Content-Type: application/x-www-form-urlencoded" and
// the body formBody(fields). The transfer stops once the body's first MAX_BODY_BYTES bytes or a
// zero byte have arrived. Never throws.
HttpsReply httpsPost(String const& url, FormFields const& fields, String const& caFile = String());

// httpsPost to "https://" + host + path; the reply body, empty when nothing came back.
String httpsPostRequest(String const& host, String const& path, FormFields const& fields,
                        String const& caFile = String());

} // namespace Tessra
