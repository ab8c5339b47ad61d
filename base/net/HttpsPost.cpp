/*
 * Sends a form as a blocking HTTPS POST through libcurl and hands back the start of the answer.
 * The address is checked first, then the library is started once per process, and then each call
 * makes its own handle, header list and body collector, so calls share nothing but that start-up.
 * Problems are reported in the reply's error text, while status and body are filled in after the
 * transfer whether or not it succeeded.
 */
#include "base/net/HttpsPost.h"

#include <curl/curl.h>
#include <mutex>
#include <string>

namespace Tessra {

namespace {

constexpr long CONNECT_TIMEOUT_SECONDS = 15;
constexpr long REQUEST_TIMEOUT_SECONDS = 60;
constexpr char const* HTTPS_SCHEME = "https://";

// The library's process-wide set-up, once, before the first transfer.
bool curlReady() {
    static std::once_flag once;
    static bool ready = false;
    // Threads that arrive during the first call wait here until it has finished. A failed start is
    // remembered and not tried again.
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

// Blanks and control characters have no place in an address; refusing them keeps the transfer
// library from reading a different address than the caller meant.
bool isPlainAddress(String const& url) {
    if (!url.getLowerCase().startsWith(String(HTTPS_SCHEME))) {
        return false;
    }
    for (int k = 0; k < url.length(); ++k) {
        wchar_t const c = url[k];
        if (c <= L' ' || c == 0x7F || c > 0x7E) {
            return false;
        }
    }
    return true;
}

// Collects the start of the body; asks the library to stop once it has all it keeps.
struct BodyCollector {
    std::string bytes;
    bool complete = false;

    // Called by libcurl for each piece of the body. Returning less than the piece's size makes it
    // end the transfer with CURLE_WRITE_ERROR, which httpsPost tells from a real failure by the
    // complete flag. With pieces of 1000 and 500 bytes, 23 bytes of the second are kept and the
    // next one sets the flag; a body of exactly 1023 bytes ends normally without it.
    static std::size_t write(char* const data, std::size_t const size, std::size_t const count, void* const self) {
        auto& collector = *static_cast<BodyCollector*>(self);
        std::size_t const total = size * count;
        if (collector.complete) {
            return 0;
        }
        for (std::size_t k = 0; k < total; ++k) {
            if (data[k] == '\0' || collector.bytes.size() == std::size_t(HttpsReply::MAX_BODY_BYTES)) {
                collector.complete = true;
                return 0;
            }
            collector.bytes += data[k];
        }
        return total;
    }
};

// Owns the handle and the header list, so that every early return frees both. libcurl does not
// copy the list, which therefore has to live until the transfer is over.
struct EasyHandle {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~EasyHandle() {
        curl_slist_free_all(headers);
        if (handle) {
            curl_easy_cleanup(handle);
        }
    }
};

} // namespace

HttpsReply httpsPost(String const& url, FormFields const& fields, String const& caFile) {
    HttpsReply reply;
    if (!isPlainAddress(url)) {
        reply.error = String("Only https addresses without blanks or control characters are allowed.");
        return reply;
    }
    if (!curlReady()) {
        reply.error = String("The network library could not be started.");
        return reply;
    }
    EasyHandle easy;
    if (!easy.handle) {
        reply.error = String("The network library could not make a request.");
        return reply;
    }
    // The body is ASCII: every byte outside it is percent-encoded.
    std::string const body = formBody(fields).asciiStr();
    std::string const address = url.asciiStr();
    String::CharArray<char> const caPath = caFile.isEmpty() ? String::CharArray<char>() : String::toNative(caFile);
    char errorText[CURL_ERROR_SIZE] = {};
    BodyCollector collector;

    // A header name with nothing after the colon removes that header: "Expect:" stops libcurl from
    // announcing the body and waiting for the server's consent before sending it.
    for (char const* header :
         {"User-Agent: TessraRenderer", "Content-Type: application/x-www-form-urlencoded", "Expect:"}) {
        curl_slist* const grown = curl_slist_append(easy.headers, header);
        // On failure the old list is still valid and still held by the handle's owner, so it must
        // not be overwritten with null.
        if (!grown) {
            reply.error = String("Out of memory.");
            return reply;
        }
        easy.headers = grown;
    }

    CURL* const h = easy.handle;
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (caPath.get()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, caPath.get());
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, REQUEST_TIMEOUT_SECONDS);
    // Time-outs without signals: the caller's threads and handlers stay untouched.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    // libcurl keeps only the pointer, so the body string has to outlive curl_easy_perform.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &BodyCollector::write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &collector);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);

    CURLcode const result = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    reply.status = status;
    reply.body = String(collector.bytes.c_str());
    // Stopping after the kept bytes is no failure.
    if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && collector.complete)) {
        // The error buffer holds the more detailed text but may stay empty; then the general text
        // for the result code serves.
        reply.error = String(errorText[0] ? errorText : curl_easy_strerror(result));
    }
    return reply;
}

// Drops status and error, so a failed request and an empty answer look the same to the caller.
String httpsPostRequest(String const& host, String const& path, FormFields const& fields, String const& caFile) {
    return httpsPost(String(HTTPS_SCHEME) + host + path, fields, caFile).body;
}

} // namespace Tessra
