// Language-server frame decoding over a recorded-like stream of 10,000 mixed messages
// (requests, responses, diagnostics with non-ASCII text, hovers, and 1 MiB completion lists),
// beside a plain memchr+strtoul scan of the same bytes in the same run.
//
// The decoder is fed as the reader thread feeds it: 32 KiB reads (a memcpy here stands for
// read()) straight into the room it offers, then decode(), which also checks every body is
// UTF-8. The scan knows the usual header form, finds each header end with memchr, reads the
// length with strtoul and hands each body out as its own string (the same output); a second
// figure of the scan skips that copy.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "modules/lsp/framing.hpp"
#include "results.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string completion_list(std::mt19937& rng, size_t target) {
    std::string s = R"({"jsonrpc":"2.0","id":)" + std::to_string(rng() % 100000) +
                    R"(,"result":{"isIncomplete":false,"items":[)";
    size_t i = 0;
    while (s.size() < target - 200) {
        if (i++) s += ',';
        s += R"({"label":"symbol_)" + std::to_string(rng()) +
             R"(","kind":3,"detail":"fn(a: number, b: string) -> Result<T>","sortText":"00)" +
             std::to_string(i) + R"(","insertTextFormat":1})";
    }
    s += "]}}";
    return s;
}

std::string small_message(std::mt19937& rng, int i) {
    switch (rng() % 4) {
        case 0:
            return R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
                   R"(,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///home/u/p/src/main.ts"},"position":{"line":12,"character":7}}})";
        case 1: {
            std::string d =
                R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///home/u/p/src/Ünïcödé.ts","diagnostics":[)";
            const int n = 1 + static_cast<int>(rng() % 12);
            for (int k = 0; k < n; ++k) {
                if (k) d += ',';
                d +=
                    R"({"range":{"start":{"line":)" + std::to_string(k) +
                    R"(,"character":4},"end":{"line":)" + std::to_string(k) +
                    R"(,"character":9}},"severity":1,"message":"Type 'string' is not assignable to type 'number'. 型が一致しません — «valeur»","source":"ts","code":2322})";
            }
            return d + "]}}";
        }
        case 2:
            return R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
                   R"(,"result":{"contents":{"kind":"markdown","value":"```typescript\nfunction parse(text: string, options?: ParseOptions): Document\n```\n\nParses the text into a document. Ünïcödé — ✓\n\n*@param* `text` the source\n\n*@returns* the document"}}})";
        default:
            return R"({"jsonrpc":"2.0","method":"$/progress","params":{"token":"1","value":{"kind":"report","message":"Indexing 120/4000","percentage":3}}})";
    }
}

std::string make_stream(size_t& messages, size_t& big) {
    std::mt19937 rng(20);
    std::string stream;
    messages = 10000;
    big = 0;
    for (int i = 0; i < static_cast<int>(messages); ++i) {
        std::string body;
        if (i % 500 == 250) {
            body = completion_list(rng, 1u << 20);
            ++big;
        } else {
            body = small_message(rng, i);
        }
        if (i % 7 == 0) {
            stream += "Content-Length: " + std::to_string(body.size()) +
                      "\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n";
        } else {
            stream += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        }
        stream += body;
    }
    return stream;
}

size_t run_decoder(const std::string& stream) {
    tavro::lsp::LspFrameDecoder d;
    std::vector<std::string> bodies;
    size_t count = 0, at = 0;
    while (at < stream.size()) {
        auto room = d.prepare(32768);
        const size_t n = std::min(room.size(), stream.size() - at);
        std::memcpy(room.data(), stream.data() + at, n);
        at += n;
        d.commit(n);
        if (d.decode(bodies)) std::abort();
        count += bodies.size();
        bodies.clear();
    }
    return count;
}

// The plain scan: header end by memchr, length by strtoul after "Content-Length: ".
template <bool kCopy>
size_t run_scan(const std::string& stream, size_t& checksum) {
    const char* p = stream.data();
    const char* const end = p + stream.size();
    std::vector<std::string> bodies;
    size_t count = 0;
    static constexpr size_t kName = sizeof("Content-Length:") - 1;
    while (p < end) {
        const char* q = p;
        const char* hdr_end = nullptr;
        while ((q = static_cast<const char*>(std::memchr(q, '\r', static_cast<size_t>(end - q))))) {
            if (end - q >= 4 && std::memcmp(q, "\r\n\r\n", 4) == 0) {
                hdr_end = q;
                break;
            }
            ++q;
        }
        if (!hdr_end) std::abort();
        const size_t len = std::strtoul(p + kName, nullptr, 10);
        const char* body = hdr_end + 4;
        if constexpr (kCopy) {
            bodies.emplace_back(body, len);
            if (bodies.size() == 64) bodies.clear();
        } else {
            checksum += static_cast<unsigned char>(len ? body[0] : 0);
        }
        p = body + len;
        ++count;
    }
    return count;
}

template <class F>
double seconds(F&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    size_t messages = 0, big = 0;
    const std::string stream = make_stream(messages, big);
    const double mb = static_cast<double>(stream.size()) / 1e6;
    size_t checksum = 0;
    if (run_decoder(stream) != messages || run_scan<true>(stream, checksum) != messages) {
        std::fprintf(stderr, "message count mismatch\n");
        return 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "--profile-decoder") == 0) {
        for (int r = 0; r < 100; ++r) run_decoder(stream);
        return 0;
    }
    // Rounds alternate the three, so a busy machine slows all of them alike; the ratio is the
    // median of the rounds' ratios, the throughputs the best round of each.
    const int rounds = 21;
    std::vector<double> dec, copy, scan, r_copy, r_scan;
    for (int r = 0; r < rounds; ++r) {
        dec.push_back(seconds([&] { run_decoder(stream); }));
        copy.push_back(seconds([&] { run_scan<true>(stream, checksum); }));
        scan.push_back(seconds([&] { run_scan<false>(stream, checksum); }));
        r_copy.push_back(copy.back() / dec.back());
        r_scan.push_back(scan.back() / dec.back());
    }
    const auto best = [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    };
    std::printf("stream: %zu messages (%zu of 1 MiB), %.1f MB\n", messages, big, mb);
    std::printf("decoder (32 KiB reads, UTF-8 checked):   %8.0f MB/s\n", mb / best(dec));
    std::printf("memchr+strtoul scan, bodies copied out:  %8.0f MB/s  decoder/scan = %.2f\n",
                mb / best(copy), median(r_copy));
    std::printf("memchr+strtoul scan, bodies skipped:     %8.0f MB/s  decoder/scan = %.2f\n",
                mb / best(scan), median(r_scan));
    if (checksum == 42) std::printf(" \n");
    using tavro::bench::record;
    using tavro::bench::Reference;
    record(
        {.id = "lsp.framing",
         .figure = "LSP frame decoding (10,000 messages)",
         .tavro = mb / best(dec),
         .unit = "MB/s",
         .ref = Reference{.name = "memchr+strtoul scan, bodies copied", .value = mb / best(copy)},
         .ratio = median(r_copy)});
    record(
        {.id = "lsp.framing_skip",
         .figure = "LSP frame decoding beside a scan that skips the bodies",
         .tavro = mb / best(dec),
         .unit = "MB/s",
         .ref = Reference{.name = "memchr+strtoul scan, bodies skipped", .value = mb / best(scan)},
         .ratio = median(r_scan)});
    return 0;
}
