// The submission's two inner loops against the libraries a distribution already ships: MD5 over a
// large buffer against libcrypto's, and form encoding against libcurl's escaping of the same bytes.
#include "base/common/Md5.h"
#include "base/net/UrlEncoding.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

constexpr std::size_t DIGEST_BYTES = 64u << 20;
constexpr std::size_t TEXT_BYTES = 1u << 20;

std::vector<unsigned char> const& digestInput() {
    static std::vector<unsigned char> const bytes = [] {
        std::vector<unsigned char> b(DIGEST_BYTES);
        for (std::size_t k = 0; k < b.size(); ++k) {
            b[k] = static_cast<unsigned char>(k * 2654435761u >> 13);
        }
        return b;
    }();
    return bytes;
}

// Mixed ASCII text as a report holds it: letters, digits, markup, blanks and line feeds.
std::string const& mixedText() {
    static std::string const text = [] {
        std::string const pattern =
            "<stat name=\"rays_per_second\">2.5e+06</stat>\n\t<time name=\"render\">3723000</time> & more; ";
        std::string t;
        while (t.size() < TEXT_BYTES) {
            t += pattern;
        }
        t.resize(TEXT_BYTES);
        return t;
    }();
    return text;
}

void Md5Own(benchmark::State& state) {
    std::vector<unsigned char> const& input = digestInput();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Tessra::getMd5Ascii(input.data(), int(input.size())));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
}

void Md5Libcrypto(benchmark::State& state) {
    std::vector<unsigned char> const& input = digestInput();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    for (auto _ : state) {
        EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
}

void UrlEncodeOwn(benchmark::State& state) {
    Tessra::String const text(mixedText().c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(Tessra::urlEncode(text));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(TEXT_BYTES));
}

void UrlEncodeCurl(benchmark::State& state) {
    std::string const& text = mixedText();
    CURL* const curl = curl_easy_init();
    for (auto _ : state) {
        char* const escaped = curl_easy_escape(curl, text.data(), int(text.size()));
        benchmark::DoNotOptimize(escaped);
        curl_free(escaped);
    }
    curl_easy_cleanup(curl);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(TEXT_BYTES));
}

} // namespace

// Each pair runs interleaved, so that both sides see the same load of the machine.
BENCHMARK(Md5Own)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(Md5Libcrypto)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(UrlEncodeOwn)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(UrlEncodeCurl)->Unit(benchmark::kMillisecond)->Repetitions(3);
